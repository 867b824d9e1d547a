// Pure rules of the tool-runtime page: the tool filter, a capability's first arguments, how the argument
// form reads a JSON schema and the values typed into it, the risk chips and the destructive-call warning.
import { asObject, type ToolRuntimeTool } from '../../ipc/toolRuntime'

export type Args = Record<string, unknown>
export type Translate = (key: string, values?: Record<string, unknown>) => string

// The chip of a capability's risk: its class and its word (a risk of another name shows as named).
export const riskClass = (risk: string) => (risk === 'read' ? 'fluent-chip--ok' : risk === 'destructive' ? 'fluent-chip--down' : 'fluent-chip--stub')
export const riskLabel = (risk: string, t: Translate) =>
  risk === 'read' ? t('toolRuntime.riskRead') : risk === 'destructive' ? t('toolRuntime.riskDestructive') : risk === 'write' ? t('toolRuntime.riskWrite') : risk

export function filterTools(tools: ToolRuntimeTool[], filter: string): ToolRuntimeTool[] {
  const needle = filter.trim().toLowerCase()
  if (!needle) return tools
  return tools.filter((t) => `${t.name} ${t.id} ${t.kind} ${t.description}`.toLowerCase().includes(needle))
}

export const schemaProperties = (schema: Record<string, unknown> | null): Record<string, Record<string, unknown>> | null => {
  const props = asObject(schema?.properties)
  if (!props) return null
  const out: Record<string, Record<string, unknown>> = {}
  for (const [key, value] of Object.entries(props)) out[key] = asObject(value) ?? {}
  return out
}

export function propertyType(prop: Record<string, unknown>): string {
  const type = Array.isArray(prop.type) ? prop.type[0] : prop.type
  return typeof type === 'string' ? type : ''
}

export const hasEnum = (prop: Record<string, unknown>) => Array.isArray(prop.enum) && prop.enum.length > 0

export const isSimple = (prop: Record<string, unknown>) => hasEnum(prop) || ['string', 'number', 'integer', 'boolean'].includes(propertyType(prop))

// JSON mode when there are no properties or one of them has no field of its own.
export function usesJsonMode(schema: Record<string, unknown> | null): boolean {
  const props = schemaProperties(schema)
  return !props || Object.values(props).some((p) => !isSimple(p))
}

// The arguments with every missing default, and false for every missing boolean; the same object when
// nothing was missing.
export function withSchemaDefaults(schema: Record<string, unknown> | null, args: Args): Args {
  const props = schemaProperties(schema)
  if (!props) return args
  let out: Args | null = null
  for (const [key, prop] of Object.entries(props)) {
    if (args[key] !== undefined) continue
    if ('default' in prop) (out ??= { ...args })[key] = prop.default
    else if (propertyType(prop) === 'boolean') (out ??= { ...args })[key] = false
  }
  return out ?? args
}

// The first arguments of a capability: the explorer's selection for `path` and `paths`, then defaults.
export function initialArguments(schema: Record<string, unknown> | null, selected: readonly string[]): Args {
  const props = schemaProperties(schema) ?? {}
  const out: Args = {}
  if ('path' in props && selected.length) out.path = selected[0]
  if ('paths' in props && selected.length) out.paths = [...selected]
  for (const [key, prop] of Object.entries(props)) if (out[key] === undefined && 'default' in prop) out[key] = prop.default
  return out
}

// A number field's text: blank removes the key (undefined); an unparsable text is kept as typed.
export function numberInput(text: string, integer: boolean): number | string | undefined {
  if (!text.trim()) return undefined
  const n = integer ? Number.parseInt(text, 10) : Number.parseFloat(text)
  return Number.isNaN(n) ? text : n
}

// The enum value whose text form matches the chosen entry, else the text.
export function enumChoice(values: unknown[], text: string): unknown {
  const found = values.find((v) => String(v) === text)
  return found === undefined ? text : found
}

// An edit of the JSON area: an object, or null when the text is not one.
export function parseJsonArguments(text: string): Args | null {
  try {
    return asObject(JSON.parse(text))
  } catch {
    return null
  }
}

// How long "Connect / start" waits for a gateway it has just started to answer: tries × pause.
export const gatewayWait = { tries: 120, pauseMs: 500 }

// Reads the status until the gateway answers, the tries run out or `stop` says the page went away.
export async function waitForGateway<S extends { reachable: boolean }>(
  read: () => Promise<S>,
  seen: (status: S) => void,
  stop: () => boolean = () => false,
): Promise<S> {
  let status = await read()
  seen(status)
  for (let i = 1; i < gatewayWait.tries && !status.reachable && !stop(); i++) {
    await new Promise((resolve) => setTimeout(resolve, gatewayWait.pauseMs))
    status = await read()
    seen(status)
  }
  return status
}

const TARGET_KEY = /path|file|target|dest/i

function pathsIn(value: unknown): string[] {
  const object = asObject(value)
  if (!object) return []
  const out: string[] = []
  for (const [key, v] of Object.entries(object)) {
    if (!TARGET_KEY.test(key)) continue
    if (typeof v === 'string' && v.trim()) out.push(v)
    else if (Array.isArray(v)) for (const item of v) if (typeof item === 'string' && item.trim()) out.push(item)
  }
  return out
}

// The files a capability call names: its path-like arguments, else those its preview answered.
export function targetPaths(args: Args, preview: unknown): string[] {
  const named = pathsIn(args)
  return [...new Set(named.length ? named : pathsIn(preview))]
}

// What the confirmation of a destructive call says: the capability and the files it names, when it names any.
export function destructiveMessage(t: Translate, capability: string, args: Args, preview: unknown): string {
  const paths = targetPaths(args, preview)
  return paths.length ? t('toolRuntime.destructiveMessageFiles', { capability, paths: paths.join(', ') }) : t('toolRuntime.destructiveMessage')
}
