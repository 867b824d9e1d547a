import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import { setTransportForTests } from '../../ipc/client'
import { fakeTransport, ok } from '../../testing/fakeTransport'
import { pageClipboard, resetFileOpsClientForTests } from '../../taskCenter/fileOpsClient'
import { pasteIntoFolder } from './fileCommands'
import ToastHost from '../../components/hosts/ToastHost.vue'
import { dismissToast, showSuccessToast, toasts } from '../../components/hosts/toasts'

const tick = () => new Promise((r) => setTimeout(r, 0))

describe('toasts that quote a name', () => {
  afterEach(() => {
    for (const toast of [...toasts]) dismissToast(toast.id)
    setTransportForTests(null)
    resetFileOpsClientForTests()
  })

  // The blanks at the ends of the name are kept and marked, as dialogs and the list draw them.
  const expectMarkedName = (name: string) => {
    const text = document.querySelector('.qfd-toast-text')
    expect(text?.textContent).toContain(name)
    const shown = text?.querySelector('.entry-name')
    expect(shown?.textContent).toBe(name)
    expect(shown?.querySelectorAll('.name-blank').length).toBe(1)
  }

  it('marks the blanks of a name the message quotes, also at the end of the message', async () => {
    const w = mount(ToastHost, { global: { plugins: [i18n] }, attachTo: document.body })
    showSuccessToast(i18n.global.t('projects.copied', { name: 'a  (2) ' }), { names: ['a  (2) '] })
    await tick()
    expectMarkedName('a  (2) ')
    dismissToast(toasts[0].id)
    showSuccessToast('b ', { names: ['b '] })
    await tick()
    expectMarkedName('b ')
    // A message without names is drawn as text, trimmed as before.
    dismissToast(toasts[0].id)
    showSuccessToast('  plain  ')
    await tick()
    expect(document.querySelector('.qfd-toast-text')?.textContent).toBe('plain')
    expect(document.querySelector('.qfd-toast-text .name-blank')).toBeNull()
    w.unmount()
  })

  it('marks the name a failed paste quotes', async () => {
    setTransportForTests(
      fakeTransport({
        file_ops_name_conflict_info: () => ok({ exists: false, typeMismatch: false }),
        file_ops_copy: () =>
          ok({
            ok: false,
            paths: [],
            error: "A file named 'x ' already exists",
            errorCode: 'name_exists',
            errorParams: { name: 'x ' },
            errorClass: null,
            cancelled: false,
          }),
      }).transport,
    )
    const w = mount(ToastHost, { global: { plugins: [i18n] }, attachTo: document.body })
    pageClipboard.paths = ['/src/x ']
    pageClipboard.mode = 'copy'
    await pasteIntoFolder('/dst')
    await tick()
    expectMarkedName('x ')
    w.unmount()
  })
})
