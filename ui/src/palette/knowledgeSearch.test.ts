import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransportForTests, type IpcResult } from '../ipc/client'
import { closeKnowledgeDoc, knowledgeDocState } from '../knowledge/document'
import { fakeTransport, ok } from '../testing/fakeTransport'
import { createKnowledgeSearchSource, resetKnowledgeSearchForTests } from './knowledgeSearch'
import { explorerLinks } from './links'

const reject = (code?: string): IpcResult<unknown> =>
  code === undefined ? { ok: false, error: 'plain text' } : { ok: false, error: JSON.stringify({ code }), rejection: { code, reason: '', status: 0 } }

afterEach(() => {
  setTransportForTests(null)
  closeKnowledgeDoc()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('knowledge palette scope', () => {
  beforeEach(() => resetKnowledgeSearchForTests())

  const hit = (n: number) => ({ path: `notes/n${n}.md`, title: `N${n}`, line: 1, lines: '1', score: 1, snippet: `s${n}`, refs: [] })

  it('waits, sends only the latest search and shows at most 8 rows', async () => {
    vi.useFakeTimers()
    const sent: unknown[] = []
    setTransportForTests(
      fakeTransport({
        knowledge_service_search: (a) => (
          sent.push(a),
          ok({ hits: Array.from({ length: 12 }, (_, i) => hit(i)), refs: [], total: 12, mode: null, index: { root: 'D:\\kb', docs: 1, chunks: 1 }, root: null })
        ),
      }).transport,
    )
    const icons = vi.spyOn(explorerLinks, 'requestIcons').mockImplementation(() => {})
    const source = createKnowledgeSearchSource()
    expect(await source.search('   ', { fuzzy: false })).toEqual({ status: 'ready', items: [] })
    const first = source.search('old', { fuzzy: false })
    const second = source.search('  new ', { fuzzy: false })
    await vi.advanceTimersByTimeAsync(180)
    expect(await first).toBeNull()
    const answer = await second
    expect(sent).toEqual([{ query: 'new', topk: 8, dedup: 'file' }])
    expect(answer?.status).toBe('ready')
    expect(answer?.items).toHaveLength(8)
    expect(answer?.items[0]).toMatchObject({
      key: 'knowledge:note:notes/n0.md',
      sourceId: 'knowledge',
      type: 'file',
      title: 'N0',
      subtitle: 's0',
      iconPath: 'D:\\kb\\notes\\n0.md',
    })
    expect(icons).toHaveBeenCalledWith(answer?.items.map((i) => i.iconPath))
    const reveal = vi.spyOn(explorerLinks, 'reveal').mockResolvedValue(true)
    await answer?.items[0].activate({ ctrl: true })
    expect(reveal).toHaveBeenCalledWith('D:\\kb\\notes\\n0.md')
    await answer?.items[0].activate({ ctrl: false })
    expect(knowledgeDocState).toEqual({ knowledgeDocOpen: true, knowledgeDocPath: 'notes/n0.md' })
  })

  it('is unavailable when the search fails and keeps relative paths without a root', async () => {
    vi.useFakeTimers()
    let fail = true
    setTransportForTests(
      fakeTransport({
        knowledge_service_search: () => (fail ? reject('unauthorized') : ok({ hits: [hit(1)], refs: [], total: 1, mode: null, index: null, root: '' })),
      }).transport,
    )
    const icons = vi.spyOn(explorerLinks, 'requestIcons').mockImplementation(() => {})
    const source = createKnowledgeSearchSource()
    const failed = source.search('q', { fuzzy: false })
    await vi.advanceTimersByTimeAsync(180)
    expect(await failed).toEqual({ status: 'unavailable', items: [] })
    fail = false
    const rows = source.search('q', { fuzzy: false })
    await vi.advanceTimersByTimeAsync(180)
    expect((await rows)?.items[0].iconPath).toBe('notes\\n1.md')
    expect(icons).not.toHaveBeenCalled()
  })
})
