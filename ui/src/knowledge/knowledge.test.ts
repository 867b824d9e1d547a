import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { answerConfirm, confirmState } from '../components/hosts/dialogs'
import { toasts } from '../components/hosts/toasts'
import { setTransportForTests, type IpcResult } from '../ipc/client'
import { i18n } from '../i18n'
import { fakeTransport, ok } from '../testing/fakeTransport'
import KnowledgeDocDialog from './KnowledgeDocDialog.vue'
import { closeKnowledgeDoc, knowledgeDocState, knowledgeDocTitle, openKnowledgeDoc, renderKnowledgeMarkdown, resolveKnowledgeImagePath } from './document'
import { knowledgeErrorCode, lockVaultWindowAction, revealedSecrets, runVaultAction } from './vault'
import KnowledgeSecretChip from './KnowledgeSecretChip.vue'

const reject = (code?: string): IpcResult<unknown> =>
  code === undefined ? { ok: false, error: 'plain text' } : { ok: false, error: JSON.stringify({ code }), rejection: { code, reason: '', status: 0 } }
const t = (key: string) => key
const ENTRY = '[REDACTED:prod_db:0123abcd]'

afterEach(() => {
  setTransportForTests(null)
  revealedSecrets.resetForTests()
  toasts.splice(0)
  closeKnowledgeDoc()
  if (confirmState.request) answerConfirm(false)
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('renderKnowledgeMarkdown', () => {
  it('turns every spelling of one secret into one chip slot', () => {
    const { html, chips } = renderKnowledgeMarkdown(
      'a [vault:prod_db:0123abcd] b [REDACTED:prod_db:0123abcd] c [REDACTED:x:0123ABCD] [REDACTED:x:0123abc] [vault:k-2:ffffffff]',
    )
    expect(chips).toEqual([
      { entry: ENTRY, label: 'prod_db' },
      { entry: '[REDACTED:k-2:ffffffff]', label: 'k-2' },
    ])
    expect(html.match(/data-qfd-chip="0"/g)).toHaveLength(2)
    expect(html).toContain('data-qfd-chip="1"')
    expect(html).toContain('[REDACTED:x:0123ABCD]')
    expect(html).toContain('[REDACTED:x:0123abc]')
  })

  it('strips active content and keeps task-list boxes', () => {
    const { html } = renderKnowledgeMarkdown(
      [
        '- [x] done',
        '- [ ] open',
        '',
        '<script>alert(1)</script><style>p{}</style><form><input type="text" value="t"></form><iframe src="x"></iframe>',
        '<p style="color:red" onclick="x()">para</p><img src="a.png" onerror="x()" onload="y()">',
        '<input type="checkbox"><input type="CHECKBOX" disabled>',
        '',
        'line one',
        'line two',
      ].join('\n'),
    )
    for (const gone of ['<script', '<style', '<form', '<iframe', 'style=', 'onclick', 'onerror', 'onload', 'type="text"']) expect(html).not.toContain(gone)
    expect(html.match(/<input/g)).toHaveLength(3) // two task boxes and the disabled one
    expect(html).toContain('para')
    expect(html).toMatch(/line one<br\s*\/?>\s*line two/)
  })

  it('cannot be made to forge a chip host', () => {
    // Only the placeholders of the text become chip hosts.
    const { html } = renderKnowledgeMarkdown('<span data-qfd-chip="0">x</span> \uE0005\uE001')
    expect(html).not.toContain('data-qfd-chip="0">x')
    expect(html).toContain('<span data-qfd-chip="5"></span>')
  })
})

describe('document helpers', () => {
  it.each([
    ['D:\\kb', 'notes/day/a.md', '../img/p.png', 'D:\\kb\\notes\\img\\p.png'],
    ['D:\\kb', 'notes/day/a.md', '../../../x.png', null],
    ['D:\\kb', 'notes/day/a.md', '/x.png', null],
    ['D:\\kb', 'notes/day/a.md', '\\x.png', null],
    ['D:\\kb', 'notes/day/a.md', 'https://h/x.png', null],
    ['D:\\kb', 'notes/day/a.md', 'data:image/png;base64,AA', null],
    ['D:\\kb', 'notes/day/a.md', 'C:x.png', null],
    ['/srv/kb', 'a.md', './img//p.png', '/srv/kb/img/p.png'],
    ['/srv/kb', 'a.md', '..', null],
    ['/srv/kb', 'a.md', '', null],
    [null, 'a.md', 'p.png', null],
  ])('resolves %s + %s + %s', (root, doc, src, expected) => {
    expect(resolveKnowledgeImagePath(root, doc, src)).toBe(expected)
  })

  it('titles a document by its name without .md', () => {
    expect(knowledgeDocTitle('notes\\day/Plan.MD')).toBe('Plan')
    expect(knowledgeDocTitle('a.md.txt')).toBe('a.md.txt')
  })

  it('reads the code of a rejection record only', () => {
    expect(knowledgeErrorCode({ code: 'offline' })).toBe('offline')
    expect(knowledgeErrorCode({ code: 7 })).toBe('7')
    expect(knowledgeErrorCode('offline')).toBe('')
    expect(knowledgeErrorCode(null)).toBe('')
  })
})

describe('runVaultAction', () => {
  it('asks once to unlock, retries once, and fails on a second unlock_required', async () => {
    const unlocks: unknown[] = []
    const { transport, calls } = fakeTransport({
      knowledge_service_copy: () => reject('unlock_required'),
      knowledge_service_unlock: (a) => (unlocks.push(a), ok({ ok: true, window: { active: true }, mapExists: null })),
    })
    setTransportForTests(transport)
    const result = runVaultAction(t, ENTRY, 'copy')
    await flushPromises()
    expect(confirmState.request?.title).toBe('searchPalette.vault.unlockTitle')
    answerConfirm(true)
    expect(await result).toEqual({ toastKey: 'searchPalette.vault.failed', kind: 'error' })
    expect(unlocks).toEqual([{ ttl: 600, confirm: true }])
    expect(calls.filter((c) => c === 'knowledge_service_copy')).toHaveLength(2)
    expect(confirmState.request).toBeNull()
  })

  it('shows nothing when the prompt is declined and maps the known codes', async () => {
    let code = 'unlock_required'
    setTransportForTests(fakeTransport({ knowledge_service_reveal: () => reject(code), knowledge_service_unlock: () => reject('x') }).transport)
    const declined = runVaultAction(t, ENTRY, 'reveal')
    await flushPromises()
    answerConfirm(false)
    expect(await declined).toBeUndefined()
    const failedUnlock = runVaultAction(t, ENTRY, 'reveal')
    await flushPromises()
    answerConfirm(true)
    expect(await failedUnlock).toEqual({ toastKey: 'searchPalette.vault.unlockFailed', kind: 'error' })
    for (const [c, key] of [
      ['unauthorized', 'searchPalette.vault.unauthorized'],
      ['rate_limited', 'searchPalette.vault.rateLimited'],
      ['insecure_url', 'knowledgeView.insecureUrl'],
      ['offline', 'searchPalette.vault.failed'],
    ]) {
      code = c
      expect(await runVaultAction(t, ENTRY, 'reveal')).toEqual({ toastKey: key, kind: 'error' })
    }
  })

  it('shows a revealed value for five seconds, restarting on a new reveal', async () => {
    vi.useFakeTimers()
    setTransportForTests(fakeTransport({ knowledge_service_reveal: () => ok({ name: 'n', label: 'l', value: 'hunter2' }) }).transport)
    expect(await runVaultAction(t, ENTRY, 'reveal')).toBeUndefined()
    expect(revealedSecrets.valueOf(ENTRY)).toBe('hunter2')
    vi.advanceTimersByTime(4000)
    await runVaultAction(t, ENTRY, 'reveal')
    vi.advanceTimersByTime(4000)
    expect(revealedSecrets.isShown(ENTRY)).toBe(true)
    vi.advanceTimersByTime(1000)
    expect(revealedSecrets.isShown(ENTRY)).toBe(false)
    expect(revealedSecrets.valueOf(ENTRY)).toBe('')
  })
})

describe('KnowledgeSecretChip', () => {
  it('copies, shows and hides at once', async () => {
    setTransportForTests(
      fakeTransport({
        knowledge_service_copy: () => ok({ copied: true }),
        knowledge_service_reveal: () => ok({ name: 'n', label: 'l', value: null }),
      }).transport,
    )
    const chip = mount(KnowledgeSecretChip, { props: { entry: ENTRY, label: 'prod_db', t } })
    expect(chip.attributes('data-entry')).toBe(ENTRY)
    expect(chip.find('.kchip-label').text()).toBe('prod_db')
    const [copy, show] = chip.findAll('.kchip-btn')
    await copy.trigger('click')
    await flushPromises()
    expect(toasts.map((x) => x.message)).toEqual(['searchPalette.vault.copied'])
    await show.trigger('click')
    await flushPromises()
    expect(chip.classes()).toContain('kchip--revealed')
    expect(chip.find('.kchip-value').text()).toBe('')
    expect(show.text()).toBe('knowledgeView.chip.hide')
    await show.trigger('click')
    expect(chip.classes()).not.toContain('kchip--revealed')
    expect(show.text()).toBe('knowledgeView.chip.show')
  })
})

describe('lockVaultWindowAction', () => {
  it('sends no lock when no window is open, else confirms and locks', async () => {
    let active = false
    const { transport, calls } = fakeTransport({
      knowledge_service_vault_status: () => ok({ ok: true, window: active ? { active: true } : null, mapExists: null }),
      knowledge_service_lock: () => ok({ ok: true, window: null, mapExists: null }),
    })
    setTransportForTests(transport)
    await lockVaultWindowAction(t)()
    expect(toasts.map((x) => x.message)).toEqual(['searchPalette.vault.lockNotActive'])
    expect(calls).not.toContain('knowledge_service_lock')
    active = true
    const run = lockVaultWindowAction(t)()
    await flushPromises()
    expect(confirmState.request?.confirmLabel).toBe('searchPalette.vault.lockConfirm')
    answerConfirm(true)
    await run
    expect(calls).toContain('knowledge_service_lock')
    expect(toasts.map((x) => x.message)).toContain('searchPalette.vault.locked')
  })
})

describe('KnowledgeDocDialog', () => {
  const mountDialog = () => mount(KnowledgeDocDialog, { global: { plugins: [i18n] }, attachTo: document.body })

  it('shows only the latest of two loads, with chips and images from inside the root', async () => {
    const pending: Array<(r: IpcResult<unknown>) => void> = []
    const previews: unknown[] = []
    setTransportForTests(
      fakeTransport({
        knowledge_service_read_doc: () => new Promise((resolve) => pending.push(resolve)),
        preview_load: (a) => (previews.push(a), ok({ kind: 'image', dataUrl: 'data:image/png;base64,AA' })),
      }).transport,
    )
    const dialog = mountDialog()
    openKnowledgeDoc('first.md')
    await nextTick()
    closeKnowledgeDoc()
    await nextTick()
    openKnowledgeDoc('notes/day/Second.md')
    await flushPromises()
    expect(pending).toHaveLength(2)
    pending[1](
      ok({
        ok: true,
        path: 'notes/day/Second.md',
        root: '/srv/kb',
        content: '# Two\n\nkey [vault:prod_db:0123abcd]\n\n![p](../img/p.png) ![w](https://h/x.png)',
      }),
    )
    await flushPromises()
    pending[0](ok({ ok: true, path: 'first.md', root: '/srv/kb', content: '# One' }))
    await flushPromises()
    expect(dialog.find('.kdoc-title').text()).toBe('Second')
    expect(dialog.find('article').text()).toContain('Two')
    expect(dialog.find('.kchip').attributes('data-entry')).toBe(ENTRY)
    expect(previews).toEqual([{ path: '/srv/kb/notes/img/p.png' }])
    const images = dialog.findAll('img')
    expect(images[0].attributes('src')).toBe('data:image/png;base64,AA')
    expect(images[1].attributes('src')).toBe('https://h/x.png')
    dialog.unmount()
  })

  it.each([
    ['doc_too_large', 'Document exceeds the 2 MiB limit.'],
    [undefined, 'Failed to load document.'],
  ])('shows the text for a %s failure', async (code, text) => {
    setTransportForTests(fakeTransport({ knowledge_service_read_doc: () => reject(code) }).transport)
    const dialog = mountDialog()
    openKnowledgeDoc('a.md')
    await flushPromises()
    expect(dialog.find('[data-kdoc-error]').text()).toBe(text)
    dialog.unmount()
  })

  it('closes on Escape only when no prompt is open and no modifier is held', async () => {
    setTransportForTests(fakeTransport({ knowledge_service_read_doc: () => ok({ ok: true, path: 'a.md', root: null, content: 'x' }) }).transport)
    const dialog = mountDialog()
    openKnowledgeDoc('a.md')
    await flushPromises()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', ctrlKey: true }))
    expect(knowledgeDocState.knowledgeDocOpen).toBe(true)
    confirmState.request = { message: 'm' }
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(knowledgeDocState.knowledgeDocOpen).toBe(true)
    confirmState.request = null
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(knowledgeDocState.knowledgeDocOpen).toBe(false)
    dialog.unmount()
  })
})
