import { describe, expect, it } from 'vitest'
import { blankNavigatorStatus, composeNavigatorStatus, freeSpaceApplies, refreshFreeSpace, statusShell, type NavigatorStatus } from './statusText'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key)
const base: NavigatorStatus = { ...blankNavigatorStatus(), active: true, hasLocation: true }

describe('explorer status text', () => {
  it.each([
    ['a running search', { searchText: 'a', searchRunning: true, loading: true }, 'navigator.filterSearching'],
    ['search results', { searchText: 'a', matchCount: 3 }, 'navigator.filterStatus{"count":3}'],
    ['the guide', { isGuide: true, loading: true }, 'guide.title'],
    ['a blocked provider search', { errorCode: 'PROVIDER_SEARCH_BLOCKED', error: 'x' }, 'providers.searchBlocked'],
    ['another error', { error: 'EACCES' }, 'chrome.navigatorError'],
    [
      'a filtered, selected listing',
      { listing: { dirs: 2, files: 5 }, typeFilterCount: 4, selected: { count: 1, size: '3 KB' } },
      'chrome.navigatorCounts{"dirs":"chrome.folderCount{\\"count\\":2}","files":"chrome.fileCount{\\"count\\":5}"} · navigator.typeFilterStatus{"count":4} · chrome.selectionStatus{"count":1,"size":"3 KB"} · 9 GB free',
    ],
    [
      'a capped drill-through',
      { listing: { dirs: 1, files: 1 }, drill: { active: true, dirs: 3, files: 40, subfolders: 6, capped: true, limit: 500 } },
      'chrome.navigatorCounts{"dirs":"chrome.folderCount{\\"count\\":3}","files":"chrome.fileCount{\\"count\\":40}"} · chrome.drillSources{"count":6} · chrome.drillLimited{"limit":500} · 9 GB free',
    ],
    ['no location', { hasLocation: false }, 'chrome.noFolderOpen'],
  ])('%s', (_what, patch, expected) => {
    expect(composeNavigatorStatus({ ...base, ...patch } as NavigatorStatus, t, '9 GB free')).toBe(expected)
  })

  it('asks for free space on folders only and drops a late answer', async () => {
    expect(['/home/a', 'qfd://guide', 'qfd://recycle-bin', 'zolt://s3/x', ' '].map(freeSpaceApplies)).toEqual([true, false, false, false, false])
    let release: (v: unknown) => void = () => {}
    const slow = new Promise((r) => (release = r))
    const first = refreshFreeSpace('/slow', async () => (await slow, { ok: true, value: { freeBytes: 1 } }), String, t)
    await refreshFreeSpace(
      '/fast',
      async () => ({ ok: true, value: { freeBytes: 2048 } }),
      (b) => `${b} B`,
      t,
    )
    release(null)
    await first
    expect(statusShell.freeSpaceText).toBe('chrome.freeSpace{"size":"2048 B"}')
    await refreshFreeSpace('/gone', async () => ({ ok: false, error: 'x' }), String, t)
    expect(statusShell.freeSpaceText).toBe('')
  })
})
