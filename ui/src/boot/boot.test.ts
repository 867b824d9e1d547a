import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MAX_PROBE_LINES, MAX_SPANS, perfProbeLog, perfSpan, perfSpans, probeBuffer, resetPerfForTests, setPerfSpanRecording } from './perfProbe'

beforeEach(() => {
  vi.useFakeTimers()
  resetPerfForTests()
})
afterEach(() => {
  vi.useRealTimers()
  localStorage.clear()
})

describe('probe and spans', () => {
  it('records at most 500 spans, only while recording', async () => {
    await perfSpan('tab_switch', async () => 1)
    expect(perfSpans()).toHaveLength(0)
    setPerfSpanRecording(true)
    for (let i = 0; i < MAX_SPANS + 5; i++)
      await perfSpan(
        'navigator_list',
        async () => i,
        (n) => ({ count: n, empty: '' }),
      )
    expect(perfSpans()).toHaveLength(MAX_SPANS)
    expect(perfSpans()[3]).toMatchObject({ name: 'navigator_list', detail: 'count=3' })
  })

  it('keeps the last 3000 probe lines and dumps them', () => {
    localStorage.setItem('qfd.perfProbe', '1')
    vi.spyOn(console, 'info').mockImplementation(() => {})
    for (let i = 0; i < MAX_PROBE_LINES + 2; i++) perfProbeLog('thumb_sync', { n: i, skip: undefined })
    expect(probeBuffer()).toHaveLength(MAX_PROBE_LINES)
    expect(probeBuffer()[0]).toBe('[QFD_perf] thumb_sync n=2')
    const dump = (globalThis as unknown as { __qfdPerfDump: () => string }).__qfdPerfDump()
    expect(dump.split('\n')).toHaveLength(MAX_PROBE_LINES)
  })
})
