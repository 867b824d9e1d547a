// The vault side of the front end: one action behind the chips' Copy and Show buttons (with the unlock
// prompt and one retry), the shared store of revealed values with their hide timers, and the palette's
// lock command.
import { reactive } from 'vue'
import { askConfirm } from '../components/hosts/dialogs'
import { showErrorToast, showInfoToast } from '../components/hosts/toasts'
import {
  knowledgeServiceCopy,
  knowledgeServiceLock,
  knowledgeServiceReveal,
  knowledgeServiceUnlock,
  knowledgeServiceVaultStatus,
  rejectionOf,
} from '../ipc/knowledge'

export const VAULT_UNLOCK_TTL = 600
export const REVEAL_DISPLAY_MS = 5000

export type Translate = (key: string, params?: Record<string, unknown>) => string
export interface VaultToast {
  toastKey: string
  kind: 'info' | 'error'
}

export function knowledgeErrorCode(rejection: unknown): string {
  if (rejection !== null && typeof rejection === 'object' && 'code' in rejection) return String((rejection as { code: unknown }).code)
  return ''
}

// Revealed values live only here, in memory, until their timer runs out or the user hides them.
const values = new Map<string, string>()
const shown = reactive(new Set<string>())
const timers = new Map<string, ReturnType<typeof setTimeout>>()

export const revealedSecrets = {
  show(entry: string, value: string, ms = REVEAL_DISPLAY_MS): void {
    if (!entry) return
    values.set(entry, value)
    shown.add(entry)
    const running = timers.get(entry)
    if (running !== undefined) clearTimeout(running)
    timers.set(
      entry,
      setTimeout(() => {
        values.delete(entry)
        shown.delete(entry)
        timers.delete(entry)
      }, ms),
    )
  },
  hide(entry: string): void {
    const running = timers.get(entry)
    if (running !== undefined) clearTimeout(running)
    timers.delete(entry)
    if (shown.has(entry)) {
      values.delete(entry)
      shown.delete(entry)
    }
  },
  isShown: (entry: string): boolean => shown.has(entry),
  valueOf: (entry: string): string => (shown.has(entry) ? (values.get(entry) ?? '') : ''),
  resetForTests(): void {
    for (const t of timers.values()) clearTimeout(t)
    timers.clear()
    values.clear()
    shown.clear()
  },
}

export async function runVaultAction(t: Translate, entry: string, mode: 'copy' | 'reveal', allowUnlock = true): Promise<VaultToast | void> {
  let rejection: unknown
  if (mode === 'copy') {
    const r = await knowledgeServiceCopy(entry)
    if (r.ok) return { toastKey: 'searchPalette.vault.copied', kind: 'info' }
    rejection = rejectionOf(r)
  } else {
    const r = await knowledgeServiceReveal(entry)
    if (r.ok) {
      revealedSecrets.show(entry, r.value?.value ?? '', REVEAL_DISPLAY_MS)
      return
    }
    rejection = rejectionOf(r)
  }
  const code = knowledgeErrorCode(rejection)
  if (code === 'unlock_required' && allowUnlock) {
    const answer = await askConfirm({
      title: t('searchPalette.vault.unlockTitle'),
      message: t('searchPalette.vault.unlockMessage'),
      confirmLabel: t('searchPalette.vault.unlockConfirm'),
    })
    if (!answer.confirmed) return
    const unlocked = await knowledgeServiceUnlock(VAULT_UNLOCK_TTL, true)
    if (!unlocked.ok) return { toastKey: 'searchPalette.vault.unlockFailed', kind: 'error' }
    return runVaultAction(t, entry, mode, false)
  }
  if (code === 'unauthorized') return { toastKey: 'searchPalette.vault.unauthorized', kind: 'error' }
  if (code === 'rate_limited') return { toastKey: 'searchPalette.vault.rateLimited', kind: 'error' }
  if (code === 'insecure_url') return { toastKey: 'knowledgeView.insecureUrl', kind: 'error' }
  return { toastKey: 'searchPalette.vault.failed', kind: 'error' }
}

export function lockVaultWindowAction(t: Translate): () => Promise<void> {
  return async () => {
    const status = await knowledgeServiceVaultStatus()
    if (!status.ok) {
      showErrorToast(t('searchPalette.vault.lockCheckFailed'))
      return
    }
    if (!status.value?.window?.active) {
      showInfoToast(t('searchPalette.vault.lockNotActive'))
      return
    }
    const answer = await askConfirm({
      title: t('searchPalette.vault.lockTitle'),
      message: t('searchPalette.vault.lockMessage'),
      confirmLabel: t('searchPalette.vault.lockConfirm'),
    })
    if (!answer.confirmed) return
    const locked = await knowledgeServiceLock()
    if (locked.ok) showInfoToast(t('searchPalette.vault.locked'))
    else showErrorToast(t('searchPalette.vault.lockFailed'))
  }
}
