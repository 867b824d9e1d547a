// A transport for tests: answers from a table of handlers, records every call.
import type { IpcResult, Transport } from '../ipc/client'

export type Handler = (args: unknown) => IpcResult<unknown> | Promise<IpcResult<unknown>>

export function fakeTransport(handlers: Record<string, Handler>, shellHandlers: Record<string, Handler> = {}) {
  const calls: string[] = []
  // Every command with its arguments, in order.
  const log: { cmd: string; args: unknown }[] = []
  const listeners = new Set<(name: string, payload: unknown) => void>()
  const transport: Transport = {
    kind: 'test',
    async invoke(cmd, args) {
      calls.push(cmd)
      log.push({ cmd, args })
      const h = handlers[cmd]
      return h ? h(args) : { ok: false, error: `Command ${cmd} not found` }
    },
    async shell(op, args) {
      calls.push(`shell:${op}`)
      const h = shellHandlers[op]
      return h ? h(args) : { ok: true, value: null }
    },
    onEvent(handler) {
      listeners.add(handler)
      return () => listeners.delete(handler)
    },
  }
  const emit = (name: string, payload: unknown) => [...listeners].forEach((l) => l(name, payload))
  return { transport, calls, log, emit }
}

export const ok = <T>(value: T): IpcResult<T> => ({ ok: true, value })
