import { afterEach, describe, expect, it, vi } from 'vitest'
import { guideBadgeLabel, guideDigitBadge, guideKeyDown, guideKeyUp, guideState, hideGuide, registerGuideHooks } from './modifierGuide'
import { resetShortcutsForTests, setActionChords } from './registry'

afterEach(() => {
  hideGuide()
  resetShortcutsForTests()
  vi.useRealTimers()
})

const down = (key: string, extra: KeyboardEventInit = {}) => guideKeyDown(new KeyboardEvent('keydown', { key, ...extra }), true)

describe('modifier guide', () => {
  it('reveals after 200 ms of Ctrl alone; T at 150 ms never shows it; digits keep it', () => {
    vi.useFakeTimers()
    down('Control', { ctrlKey: true })
    vi.advanceTimersByTime(150)
    down('t', { ctrlKey: true })
    vi.advanceTimersByTime(200)
    expect(guideState.revealed).toBeNull()

    down('Control', { ctrlKey: true })
    vi.advanceTimersByTime(200)
    expect(guideState.revealed).toBe('ctrl')
    down('3', { ctrlKey: true })
    expect(guideState.revealed).toBe('ctrl')
    guideKeyUp(new KeyboardEvent('keyup', { key: 'Control' }))
    expect(guideState.revealed).toBeNull()
  })

  it('tells the work-group menu, hides on a second modifier, and stays off where it does not apply', () => {
    vi.useFakeTimers()
    const seen: string[] = []
    const stop = registerGuideHooks('menu', { reveal: (m) => void seen.push(`open ${m}`), hide: (m) => void seen.push(`close ${m}`) })
    down('Alt', { altKey: true })
    vi.advanceTimersByTime(200)
    expect(guideState.revealed).toBe('alt')
    down('Control', { ctrlKey: true, altKey: true })
    expect(guideState.revealed).toBeNull()
    expect(seen).toEqual(['open alt', 'close alt'])
    guideKeyDown(new KeyboardEvent('keydown', { key: 'Alt', altKey: true }), false)
    vi.advanceTimersByTime(300)
    expect(guideState.revealed).toBeNull()
    const field = document.createElement('input')
    document.body.appendChild(field)
    guideKeyDown(Object.defineProperty(new KeyboardEvent('keydown', { key: 'Control' }), 'target', { value: field }), true)
    vi.advanceTimersByTime(300)
    expect(guideState.revealed).toBeNull()
    stop()
  })

  it.each([
    [['navigator.back'], 'alt', 'Alt+←'],
    [['navigator.back'], 'ctrl', null],
    [['navigator.newTab'], 'ctrl', 'Ctrl+T'],
    [['chrome.focusAddress', 'chrome.focusAddressAltD'], 'alt', 'Alt+D'],
  ] as const)('badge of %j while %s is held: %s', (ids, modifier, expected) => {
    expect(guideBadgeLabel(ids, modifier)).toBe(expected)
  })

  it('numbered badges show the key only, and follow overrides', async () => {
    expect(guideDigitBadge('navigator.jumpTab3', 'ctrl')).toBe('3')
    expect(guideDigitBadge('workGroup.switch0', 'alt')).toBe('`')
    expect(guideDigitBadge('navigator.jumpTab3', 'alt')).toBeNull()
    await setActionChords('navigator.back', [{ ctrl: true, key: 'b' }])
    expect(guideBadgeLabel(['navigator.back'], 'ctrl')).toBe('Ctrl+B')
  })
})
