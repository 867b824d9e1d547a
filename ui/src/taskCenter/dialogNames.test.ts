import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { i18n } from '../i18n'
import ConfirmDialogHost from '../components/hosts/ConfirmDialogHost.vue'
import { answerConfirm, askConfirm } from '../components/hosts/dialogs'
import NameConflictDialogHost from './NameConflictDialogHost.vue'
import TransferErrorDialogHost from './TransferErrorDialogHost.vue'
import { answerNameConflict, answerTransferError, askNameConflictWithScope, askTransferError } from './conflictDialogs'

const tick = () => new Promise((r) => setTimeout(r, 0))

describe('dialogs that quote a name', () => {
  afterEach(() => {
    answerConfirm(false)
    answerNameConflict('cancel')
    answerTransferError('abort')
  })

  // The message keeps every blank of the name, and the blank at its end carries the list's mark.
  const expectMarkedName = (message: Element | null, name: string) => {
    expect(message?.textContent).toContain(name)
    const shown = message?.querySelector('.entry-name')
    expect(shown?.textContent).toBe(name)
    expect(shown?.querySelectorAll('.name-blank').length).toBe(1)
    expect(message?.querySelector('.named-text')).not.toBeNull()
  }

  it.each([
    ['the name conflict', NameConflictDialogHost, () => void askNameConflictWithScope('a  (2) ', false), '#qfd-conflict-dialog .qfd-dialog-message'],
    [
      'a failed transfer',
      TransferErrorDialogHost,
      () => void askTransferError('in-use', 'a  (2) ', { text: 'busy', details: null }),
      '#qfd-transfer-error-dialog .qfd-dialog-message',
    ],
    [
      'a confirm',
      ConfirmDialogHost,
      () => void askConfirm({ message: i18n.global.t('contextMenu.deleteConfirm', { name: 'a  (2) ' }), names: ['a  (2) '] }),
      '#qfd-confirm-dialog .qfd-dialog-message',
    ],
  ])('%s', async (_what, host, ask, selector) => {
    const w = mount(host, { global: { plugins: [i18n] }, attachTo: document.body })
    ask()
    await tick()
    expectMarkedName(document.querySelector(selector), 'a  (2) ')
    w.unmount()
  })
})
