// The rules of the providers page that do not need the page: the gateway address shown, the chips of a
// backend card, the path of a listing row and where the configuration pop-over opens.
import type { BackendInfo, ProviderEntry } from '../../ipc/providers'

export const DEFAULT_GATEWAY_URL = 'http://127.0.0.1:18787'

// Backends whose card carries a configuration button: the pack that configures them and its ids.
export const BACKEND_CONFIG_TARGETS: Readonly<Record<string, { packId: string; onlyIds: string[]; hintKey: string }>> = {
  prowlarr: { packId: 'zolt.file-gateway', onlyIds: ['prowlarr-api-key'], hintKey: 'providers.prowlarrKeyHint' },
}

// The address a setting value stands for: trimmed and without trailing "/" (the default when nothing is
// left); null when the setting is not a string or blank, so the status's address is shown instead.
export function gatewayAddressOfSetting(value: unknown): string | null {
  if (typeof value !== 'string' || !value.trim()) return null
  const text = value.trim().replace(/\/+$/, '')
  return text || DEFAULT_GATEWAY_URL
}

export type BackendState = 'interfaceOnly' | 'ok' | 'down'

export const backendState = (b: BackendInfo): BackendState => (b.interfaceOnly ? 'interfaceOnly' : b.healthy ? 'ok' : 'down')

// The tone of a backend's state: its card's edge and its state chip.
export const STATE_TONES: Record<BackendState, 'stub' | 'ok' | 'down'> = { interfaceOnly: 'stub', ok: 'ok', down: 'down' }

export const STATE_KEYS: Record<BackendState, string> = {
  interfaceOnly: 'providers.interfaceOnly',
  ok: 'providers.statusOk',
  down: 'providers.statusDown',
}

export function sourceKey(b: BackendInfo): string | null {
  if (b.source === 'gateway') return 'providers.sourceGateway'
  if (b.source === 'builtin') return 'providers.sourceBuiltin'
  return null
}

export function rowPath(entry: ProviderEntry): string {
  const url = entry.extra?.url
  return typeof url === 'string' && url !== '' ? url : entry.uri
}

export interface PopoverBox {
  left: number
  top: number
  width: number
}

type CardBox = Pick<DOMRect, 'left' | 'top' | 'bottom'>

// Below the card, as wide as 416 px allows, kept 8 px inside the window.
export function popoverBelowCard(card: CardBox, windowWidth: number): PopoverBox {
  const width = Math.min(416, windowWidth - 16)
  const left = Math.max(8, Math.min(card.left, windowWidth - width - 8))
  return { left, top: card.bottom + 6, width }
}

// Once drawn: a pop-over reaching below the window's bottom margin moves above the card.
export function popoverTopAfterDraw(card: CardBox, top: number, height: number, windowHeight: number): number {
  if (top + height <= windowHeight - 8) return top
  return Math.max(8, card.top - height - 6)
}
