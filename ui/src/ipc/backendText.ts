// The back end answers with texts of its own: Chinese or English sentences, error codes, system messages
// ending in "(os error N)". Callers, stored files and peers rely on them, so they stay as they are; the page
// says them in the interface language here, and only here. A text is put in words by its code or field where
// it has one, else by its fixed pattern, with its parameters (a URL, a count, a path, a reason) taken out and
// put into the catalog's sentence. A text this module does not know is never the main sentence: the caller
// gets a generic sentence for the context and the text as it came, to show under a "Details" disclosure.
import type { DepsProbeItem } from './depsProbe'
import type { FileOpResult } from './fileOps'
import type { BackendInfo } from './providers'

// A text for the page: the sentence in the interface language, and the back end's own text when the
// sentence does not say all of it (or does not know it).
export interface Said {
  text: string
  details: string | null
}

export interface Words {
  t: (key: string, named?: Record<string, unknown>) => string
}

// The catalogs are a layer above this one: they hand over their lookup when they are made (setPageWords in
// i18n/index.ts). Until then a text is its key.
let pageWords: Words = { t: (key) => key }

export function setPageWords(words: Words): void {
  pageWords = words
}

type Params = Record<string, unknown>

interface Rule {
  re: RegExp
  key: string
  params?: (g: Record<string, string>) => Params
  // The named group that holds a reason of the system or the network, put in words when it is known.
  cause?: string
  // The sentence that takes the known reason as {reason}; without one the reason follows the sentence.
  withReason?: string
  // The sentence leaves out part of the text (a path, a technical reason): the text stays under Details.
  keep?: boolean
}

const said = (text: string, details: string | null = null): Said => ({ text, details })

// A sentence of the page's own (already in the interface language) where a Said is taken.
export const pageSaid = (text: string): Said => said(text)

// A failure thrown with the page's own sentence, which a catcher shows as it is.
export class SaidError extends Error {
  constructor(readonly said: Said) {
    super(said.text)
  }
}

export const isSaid = (value: unknown): value is Said =>
  !!value && typeof value === 'object' && typeof (value as Said).text === 'string' && 'details' in (value as object)

function byRules(rules: readonly Rule[], raw: string, w: Words): Said | null {
  for (const rule of rules) {
    const m = rule.re.exec(raw)
    if (!m) continue
    const groups = m.groups ?? {}
    const text = w.t(rule.key, rule.params?.(groups) ?? {})
    const because = rule.cause ? groups[rule.cause] : undefined
    if (because === undefined) return said(text, rule.keep ? raw : null)
    const reason = reasonWords(because, w)
    if (reason === null) return said(text, raw)
    const sentence = rule.withReason ? w.t(rule.withReason, { ...(rule.params?.(groups) ?? {}), reason }) : w.t('backend.because', { text, reason })
    return said(sentence, rule.keep ? raw : null)
  }
  return null
}

// ---- reasons of the system and the network ----

// The error numbers of this host whose texts the catalogs carry (backend.os.e<N>).
export const OS_ERRORS: readonly number[] = [
  1, 2, 4, 5, 7, 11, 12, 13, 16, 17, 18, 20, 21, 22, 24, 26, 27, 28, 30, 31, 36, 39, 40, 61, 95, 101, 103, 104, 110, 111, 113, 116, 122, 125,
]
const OS_ERROR_SET = new Set(OS_ERRORS)

// The system's reason in a text ending with " (os error N)", in the interface language; null when the text
// has no such number or the number is not one the catalogs know.
export function osErrorWords(raw: string, w: Words = pageWords): string | null {
  const m = /\(os error (\d+)\)\s*$/.exec(raw)
  if (!m) return null
  const n = Number(m[1])
  return OS_ERROR_SET.has(n) ? w.t(`backend.os.e${n}`) : null
}

const NET_REASONS: readonly Rule[] = [
  { re: /the reply is larger than (?<limit>\d+) bytes/, key: 'backend.net.tooLarge', params: (g) => ({ limit: g.limit }) },
  { re: /the request was cancelled/i, key: 'backend.net.cancelled' },
  { re: /the HTTP client cannot be started/i, key: 'backend.net.clientUnavailable' },
  { re: /^HTTP status (?<status>\d+)/, key: 'backend.net.httpStatus', params: (g) => ({ status: g.status }) },
  { re: /timed? ?out|timeout was reached/i, key: 'backend.net.timeout' },
  { re: /could(?:n't| not) resolve (?:host|proxy)|name or service not known/i, key: 'backend.net.unresolved' },
  { re: /connection refused|(?:couldn't|could not|failed to) connect to/i, key: 'backend.net.refused' },
  { re: /connection reset|recv failure|send failure|broken pipe/i, key: 'backend.net.reset' },
  { re: /network is unreachable|no route to host|host is unreachable|^unreachable$/i, key: 'backend.net.unreachable' },
  { re: /empty reply from server/i, key: 'backend.net.emptyReply' },
  { re: /\bssl\b|certificate|\btls\b/i, key: 'backend.net.tls' },
  { re: /only http and https addresses are allowed|not an absolute http or https URL/i, key: 'backend.net.notHttp' },
]

// Why the desktop did not open an item.
const OPEN_REASONS: readonly Rule[] = [
  // The opener's own words, and gio's when it finds no application for the file's type.
  {
    re: /no application is registered for this type of file|no application (?:for this type|is registered as handling)|failed to find default application for content type/i,
    key: 'backend.open.noApp',
  },
  { re: /no window to show it on/, key: 'backend.open.noWindow' },
]

// The system's messages written without their number (a Windows-form path's, a fake's).
const OS_TEXTS: [RegExp, number][] = [
  [/no space left|not enough space|disk is full/i, 28],
  [/permission denied|access is denied/i, 13],
  [/operation not permitted/i, 1],
  [/read-only file system/i, 30],
  [/no such file or directory/i, 2],
  [/directory not empty/i, 39],
  [/not a directory/i, 20],
  [/is a directory/i, 21],
  [/file exists/i, 17],
  [/device or resource busy|resource busy/i, 16],
  [/text file busy/i, 26],
  [/disk quota exceeded/i, 122],
  [/file name too long/i, 36],
]

// A reason inside another text (after "failed: " or in parentheses): the system's number first, then the
// network's words; a gateway failure names its own reason. Null when nothing here knows it.
export function reasonWords(raw: string, w: Words = pageWords): string | null {
  const text = raw.trim()
  const nested = /^zolt-file gateway request failed \([^)]*\): (?<why>.*)$/s.exec(text)
  if (nested) return reasonWords(nested.groups!.why, w)
  const os = osErrorWords(text, w)
  if (os !== null) return os
  if (!/\(os error \d+\)\s*$/.test(text)) for (const [re, n] of OS_TEXTS) if (re.test(text)) return w.t(`backend.os.e${n}`)
  for (const rule of [...NET_REASONS, ...OPEN_REASONS]) {
    const m = rule.re.exec(text)
    if (m) return w.t(rule.key, rule.params?.(m.groups ?? {}) ?? {})
  }
  return null
}

// ---- families of back-end texts ----

const PROVIDERS: readonly Rule[] = [
  { re: /^PROVIDER_SEARCH_BLOCKED$/, key: 'providers.searchBlocked' },
  { re: /^尚未配置 remote，可在终端运行 rclone config$/, key: 'backend.providers.noRemotes' },
  { re: /^已配置 (?<count>\d+) 个 remote$/, key: 'backend.providers.remotesConfigured', params: (g) => ({ count: Number(g.count) }) },
  { re: /^尚未配置 rclone remote。请在终端运行 rclone config 添加后再试。$/, key: 'backend.providers.noRemotesListing' },
  { re: /^未检测到 rclone。/, key: 'backend.providers.rcloneMissing' },
  { re: /^未找到 rclone（已配置：(?<path>.*)）。/s, key: 'backend.providers.rcloneConfiguredMissing', params: (g) => ({ path: g.path }) },
  { re: /^无法启动 rclone：(?<cause>.*)$/s, key: 'backend.providers.rcloneStartFailed', cause: 'cause' },
  { re: /^rclone (?:listremotes|lsjson) failed$/, key: 'backend.providers.rcloneFailed' },
  { re: /^(?:Invalid rclone lsjson: |rclone lsjson did not return an array)/, key: 'backend.providers.rcloneBadListing', keep: true },
  { re: /^rclone root has no file spec$/, key: 'backend.providers.rcloneRootNoFile' },
  {
    re: /^浏览器书签由 zolt-file 网关提供。请启动网关（默认 (?<url>[^）]+)）后重试。$/,
    key: 'backend.providers.bookmarksNeedGateway',
    params: (g) => ({ url: g.url }),
  },
  { re: /^下载需要 zolt-file 网关在线/, key: 'backend.providers.downloadNeedsGateway' },
  {
    re: /^zolt-file gateway request failed \((?<url>[^)]*)\): (?<cause>.*)$/s,
    key: 'backend.providers.gatewayFailed',
    params: (g) => ({ url: g.url }),
    cause: 'cause',
  },
  { re: /^zolt-file gateway JSON decode failed \((?<url>[^)]*)\): /, key: 'backend.providers.gatewayBadReply', params: (g) => ({ url: g.url }), keep: true },
  { re: /^(?:zolt-file gateway \/health unexpected payload|unexpected \/api\/download payload): /, key: 'backend.providers.gatewayBadReplyAny', keep: true },
  { re: /^zolt:\/\/local is not an QFD extension backend/, key: 'backend.providers.localRefused' },
  { re: /^Refusing to open an address that is not http or https$/, key: 'backend.net.notHttp' },
  { re: /^Unknown provider backend: (?<id>.*)$/, key: 'backend.providers.unknownBackend', params: (g) => ({ id: g.id }) },
  {
    re: /^Cannot (?:create|read) the downloads folder (?<path>.*?): (?<cause>.*)$/s,
    key: 'backend.providers.downloadsFolder',
    params: (g) => ({ path: g.path }),
    cause: 'cause',
  },
  {
    re: /^The downloads folder is not a private folder of this user: (?<path>.*)$/s,
    key: 'backend.providers.downloadsFolderNotPrivate',
    params: (g) => ({ path: g.path }),
  },
  // What rclone or a remote said in its own words: the kind of problem it names, the words under Details.
  { re: /rclone not found/i, key: 'providers.error.rcloneMissing', keep: true },
  { re: /no rclone remotes|no remotes configured/i, key: 'providers.error.notConfigured', keep: true },
  // A location naming a remote that rclone's configuration does not hold.
  { re: /didn.t find section in config file/i, key: 'providers.error.remoteMissing', keep: true },
  {
    re: /connectex|actively refused|connection refused|econnrefused|no connection could be made|connection reset|dial tcp|network is unreachable|host is unreachable/i,
    key: 'providers.error.connectionRefused',
    keep: true,
  },
  { re: /time\s*d?\s*out|timeout|context deadline exceeded/i, key: 'providers.error.timeout', keep: true },
  {
    re: /\b401\b|\b403\b|unauthori[sz]ed|authentication failed|permission denied|invalid creden|signature does not match/i,
    key: 'providers.error.auth',
    keep: true,
  },
  { re: /\b404\b|not found|no such file|does not exist/i, key: 'providers.error.notFound', keep: true },
]

// The descriptions the built-in backends give themselves.
const PROVIDER_DESCRIPTIONS: readonly Rule[] = [
  { re: /^云盘 \/ SFTP \/ WebDAV（本机 rclone，无需挂载）$/, key: 'backend.providers.rcloneDescription' },
  { re: /^Browser bookmarks via zolt-file \(Chrome\/Edge first; no history\)$/, key: 'backend.providers.browserDescription' },
]

const UPDATE: readonly Rule[] = [
  { re: /^所有更新源都不可达（已尝试 (?<sources>.*)）$/s, key: 'backend.update.sourcesUnreachable', params: (g) => ({ sources: g.sources }) },
  { re: /^选中源 (?<source>.*) 没有清单内容$/, key: 'backend.update.sourceEmpty', params: (g) => ({ source: g.source }) },
  { re: /^清单里没有 (?<flavor>.*) \/ (?<target>.*) 的条目$/, key: 'backend.update.noEntry', params: (g) => ({ flavor: g.flavor, target: g.target }) },
  {
    re: /^版本号无法比较: (?<available>.*) vs (?<current>.*)$/,
    key: 'backend.update.versionsIncomparable',
    params: (g) => ({ available: g.available, current: g.current }),
  },
  {
    re: /^清单版本 (?<manifest>.*) 与请求安装的 (?<requested>.*) 不一致$/,
    key: 'backend.update.versionMismatch',
    params: (g) => ({ manifest: g.manifest, requested: g.requested }),
  },
  { re: /^该平台的清单条目没有签名，拒绝安装$/, key: 'backend.update.unsigned' },
  { re: /^all sources failed: [^\s:;]+: checksum mismatch(?:; [^\s:;]+: checksum mismatch)*$/, key: 'backend.update.checksumMismatch', keep: true },
  { re: /^all sources failed: /, key: 'backend.update.allSourcesFailed', keep: true },
  { re: /^no download sources in manifest$/, key: 'backend.update.noSources' },
  { re: /^update signature rejected: /, key: 'backend.update.signatureRejected', keep: true },
  { re: /^update signature malformed: /, key: 'backend.update.signatureMalformed', keep: true },
  { re: /^update pubkey /, key: 'backend.update.keyInvalid', keep: true },
  { re: /^The signature library cannot be started$/, key: 'backend.update.signatureLibrary' },
  { re: /^update manifest/, key: 'backend.update.manifestInvalid', keep: true },
  { re: /^update (?:version cannot name a folder|file name refused|package type refused): /, key: 'backend.update.packageRefused', keep: true },
  { re: /^[^\s:]+: checksum mismatch$/, key: 'backend.update.checksumMismatch' },
  { re: /^open update package (?<path>.*?): (?<cause>.*)$/s, key: 'backend.update.handOverFailed', params: (g) => ({ path: g.path }), keep: true },
  { re: /^store url (?:not http\(s\)|missing host): /, key: 'backend.update.storeUrlInvalid', keep: true },
  { re: /^(?:[^\s:]+: )?GET (?<url>\S+): HTTP status (?<status>\d+)$/, key: 'backend.update.feedStatus', params: (g) => ({ url: g.url, status: g.status }) },
  { re: /^(?:[^\s:]+: )?(?:GET|read) (?<url>\S+): (?<cause>.*)$/s, key: 'backend.update.feedUnreachable', params: (g) => ({ url: g.url }), cause: 'cause' },
]

const KNOWLEDGE: readonly Rule[] = [
  {
    re: /^knowledge service health failed \((?<url>[^)]*)\): (?<cause>.*)$/s,
    key: 'backend.knowledge.unreachable',
    params: (g) => ({ url: g.url }),
    cause: 'cause',
  },
  {
    re: /^knowledge service request failed \((?<url>[^)]*)\): (?<cause>.*)$/s,
    key: 'backend.knowledge.unreachable',
    params: (g) => ({ url: g.url }),
    cause: 'cause',
  },
  { re: /^knowledge service health decode failed: /, key: 'backend.knowledge.badReply', keep: true },
  { re: /^knowledge service JSON decode failed /, key: 'backend.knowledge.badReply', keep: true },
  { re: /^knowledge service \/health status (?<status>\d+)$/, key: 'backend.knowledge.healthStatus', params: (g) => ({ status: g.status }) },
  { re: /^knowledge service status task failed$/, key: 'backend.knowledge.statusFailed' },
  { re: /^knowledge service token is only sent over https or to a loopback address/, key: 'knowledgeView.insecureUrl' },
  { re: /^unexpected \/doc payload: /, key: 'backend.knowledge.badReply', keep: true },
  { re: /^path 必须是索引根内的相对路径/, key: 'knowledgeView.invalidPath' },
  { re: /^unlock 必须经用户确认/, key: 'backend.knowledge.confirmRequired' },
  { re: /^entry 必须形如/, key: 'backend.knowledge.invalidEntry' },
]

// The knowledge client's error codes (its own and the service's).
const KNOWLEDGE_CODES: Record<string, string> = {
  bad_response: 'backend.knowledge.badReply',
  insecure_url: 'knowledgeView.insecureUrl',
  unauthorized: 'searchPalette.vault.unauthorized',
  rate_limited: 'searchPalette.vault.rateLimited',
  invalid_path: 'knowledgeView.invalidPath',
  doc_not_found: 'knowledgeView.notFound',
  doc_too_large: 'knowledgeView.tooLarge',
  confirm_required: 'backend.knowledge.confirmRequired',
  invalid_entry: 'backend.knowledge.invalidEntry',
  unlock_required: 'backend.knowledge.unlockRequired',
}

const TOOL_RUNTIME: readonly Rule[] = [
  { re: /tool_runtime_disabled/, key: 'toolRuntime.disabled' },
  { re: /^tool-runtime MCP request failed: malformed endpoint URL (?<url>.*)$/s, key: 'backend.toolRuntime.badEndpoint', params: (g) => ({ url: g.url }) },
  {
    re: /^tool-runtime MCP request failed: the bearer token is only sent over https or to a loopback host, not to (?<url>.*)$/s,
    key: 'backend.toolRuntime.insecureToken',
    params: (g) => ({ url: g.url }),
  },
  { re: /^tool-runtime MCP request failed: the (?:bearer token|session id) is not a valid header value$/, key: 'backend.toolRuntime.badHeader' },
  { re: /^tool-runtime MCP request failed: (?<cause>.*)$/s, key: 'backend.toolRuntime.requestFailed', cause: 'cause' },
  { re: /^tool-runtime MCP HTTP (?<status>\d+)$/, key: 'backend.toolRuntime.httpStatus', params: (g) => ({ status: g.status }) },
  { re: /^tool-runtime gateway unauthorized \(Bearer token\)$/, key: 'backend.toolRuntime.unauthorized' },
  { re: /^tool-runtime MCP read body failed \([^)]*\): (?<cause>.*)$/s, key: 'backend.toolRuntime.requestFailed', cause: 'cause' },
  { re: /^tool-runtime (?:MCP (?:SSE )?JSON decode failed|gateway JSON decode failed)/, key: 'backend.toolRuntime.badReply', keep: true },
  { re: /^(?:tool-runtime MCP SSE stream has no JSON-RPC result|mcp response missing result)$/, key: 'backend.toolRuntime.noResult' },
  { re: /^mcp jsonrpc error: /, key: 'backend.toolRuntime.rpcError', keep: true },
  { re: /^mcp tool error: /, key: 'backend.toolRuntime.toolError', keep: true },
  { re: /^tool-runtime gateway base URL is empty$/, key: 'backend.toolRuntime.noAddress' },
  { re: /^tool-runtime gateway request failed \((?<cause>.*)\)$/s, key: 'backend.toolRuntime.requestFailed', cause: 'cause' },
  { re: /^tool-runtime gateway \/health unexpected status: /, key: 'backend.toolRuntime.badReply', keep: true },
  {
    re: /^Failed to read HTTP token \((?<path>[^)]*)\): (?<cause>.*)$/s,
    key: 'backend.toolRuntime.tokenUnreadable',
    params: (g) => ({ path: g.path }),
    cause: 'cause',
  },
  { re: /^HTTP token file is empty \((?<path>[^)]*)\)$/, key: 'backend.toolRuntime.tokenEmpty', params: (g) => ({ path: g.path }) },
  { re: /^missing permission: (?<permission>\S+)$/, key: 'backend.toolRuntime.missingPermission', params: (g) => ({ permission: g.permission }) },
  {
    re: /^gatewayCompat mismatch: version (?<version>\S+) not in \[(?<min>[^,\]]*), (?<max>[^\]]*)\]$/,
    key: 'backend.toolRuntime.incompatible',
    params: (g) => ({ version: g.version, min: g.min, max: g.max }),
  },
  { re: /^invalid gateway baseUrl: only http\/https supported$/, key: 'backend.net.notHttp' },
  { re: /^invalid gateway baseUrl: missing host$/, key: 'backend.toolRuntime.noHost' },
  { re: /^invalid gateway baseUrl: the gateway must be on this machine/, key: 'backend.toolRuntime.notLocal' },
  { re: /^Failed to (?:create|serialize|write|parse) tool-runtime config/, key: 'backend.toolRuntime.configFailed', keep: true },
]

const MANAGED: readonly Rule[] = [
  { re: /refusing to stop non-self-spawned process/, key: 'managedDep.hint.notStartedHere' },
  { re: /^managed_dependency \w+: unknown id '(?<id>[^']*)'$/, key: 'backend.managedDep.unknownId', params: (g) => ({ id: g.id }) },
  { re: /^managed_dependency \w+: pack '(?<pack>[^']*)' not installed$/, key: 'backend.managedDep.packNotInstalled', params: (g) => ({ pack: g.pack }) },
  { re: /^managed_dependency \w+: pack '(?<pack>[^']*)' not enabled$/, key: 'backend.managedDep.packNotEnabled', params: (g) => ({ pack: g.pack }) },
  { re: /^managed_dependency \w+: pack '(?<pack>[^']*)' declares no sidecar$/, key: 'backend.managedDep.noSidecar', params: (g) => ({ pack: g.pack }) },
  { re: /^managed_dependency ensure: base_url not configured$/, key: 'backend.managedDep.noAddress' },
  { re: /^managed_dependency upgrade: feed not configured$/, key: 'backend.managedDep.noFeed' },
  { re: /^managed_dependency upgrade: '(?<id>[^']*)' is not managed$/, key: 'backend.managedDep.notManaged', params: (g) => ({ id: g.id }) },
  {
    re: /^managed_dependency upgrade: no feed entry for '(?<pack>[^']*)' on (?<platform>\S+)$/,
    key: 'backend.managedDep.noFeedEntry',
    params: (g) => ({ pack: g.pack, platform: g.platform }),
  },
  {
    re: /^Failed to spawn sidecar '(?<command>[^']*)' \(cwd [^)]*\): (?<cause>.*)$/s,
    key: 'backend.managedDep.spawnFailed',
    params: (g) => ({ command: g.command }),
    cause: 'cause',
    keep: true,
  },
  { re: /^sidecar command is empty$/, key: 'backend.managedDep.noCommand' },
]

// The name and path checks and the failures of the file operations; the codes are those the back end derives
// for a file operation's result (errorCode), in the same order.
const FILE_OPS: readonly Rule[] = [
  { re: /^Cancelled$/, key: 'backend.fileOps.cancelled' },
  { re: /^Aborted$/, key: 'backend.fileOps.aborted' },
  { re: /Path does not exist/, key: 'fileOps.error.path_missing', keep: true },
  { re: /Path is not a directory/, key: 'fileOps.error.not_a_directory', keep: true },
  { re: /Name must not be empty/, key: 'fileOps.error.name_empty' },
  { re: /Name contains invalid characters/, key: 'fileOps.error.name_invalid' },
  { re: /Name is not allowed/, key: 'fileOps.error.name_not_allowed' },
  { re: /Name is reserved/, key: 'fileOps.error.name_reserved' },
  { re: /'(?<name>[^']+)'.*already exists/s, key: 'fileOps.error.name_exists', params: (g) => ({ name: g.name }) },
  { re: /already exists/, key: 'backend.fileOps.exists', keep: true },
  { re: /Recycle Bin.*unavailable|Recycle Bin is not available/s, key: 'fileOps.error.recycle_unavailable' },
  {
    re: /^Failed to .*: (?<cause>[^:]*\(os error \d+\))$/s,
    key: 'fileOps.error.io_failed',
    cause: 'cause',
    withReason: 'fileOps.error.io_failed_reason',
    keep: true,
  },
  { re: /^(?:Failed to |Moved copy ok but failed)/, key: 'fileOps.error.io_failed', keep: true },
]

// Opening an item, a folder or a dialog with the desktop's applications.
const OPENER: readonly Rule[] = [
  { re: /^Path is empty$/, key: 'backend.open.emptyPath' },
  { re: /^Path not found: /, key: 'fileOps.error.path_missing', keep: true },
  // The desktop's application for the type could not be started (GLib's words).
  {
    re: /^Failed to open path: Failed to execute child process “(?<app>[^”]+)”(?: \((?<cause>.*)\))?$/s,
    key: 'backend.open.appNotStarted',
    params: (g) => ({ app: g.app }),
    cause: 'cause',
    withReason: 'backend.open.appNotStartedReason',
  },
  { re: /^Failed to open (?:path|folder|Recycle Bin|Open With dialog): (?<cause>.*)$/s, key: 'backend.open.failed', cause: 'cause' },
]

// Listing a folder of this computer.
const NAVIGATOR: readonly Rule[] = [
  { re: /^Path does not exist: /, key: 'fileOps.error.path_missing', keep: true },
  { re: /^Path is not a directory: /, key: 'fileOps.error.not_a_directory', keep: true },
  { re: /^Failed to read (?:directory|entry): (?<cause>.*)$/s, key: 'backend.navigator.readFailed', cause: 'cause' },
  { re: /^navigator_list rejects /, key: 'backend.navigator.notAFolderPath', keep: true },
  { re: /^Path must not (?:be empty|contain NUL characters)$/, key: 'backend.navigator.badPath' },
]

// Projects and work groups: the error codes their commands put at the start of a failure.
const PROJECT_CODES: [string, string][] = [
  ['PROJECT_DEFAULT_WORK_GROUP_FORBIDDEN', 'projects.errorDefaultWorkGroup'],
  ['PROJECT_UNKNOWN_WORK_GROUP', 'projects.errorUnknownWorkGroup'],
  ['PROJECT_UNBOUND', 'projects.errorUnbound'],
  ['PROJECT_SILENT_SWITCH_SAVE_PROMPT', 'workGroups.errorSavePrompt'],
  ['PROJECT_WORKSPACE_NOT_FOUND', 'projects.errorWorkspaceNotFound'],
  ['PROJECT_SLUG_CONFLICT', 'projects.errorSlugConflict'],
  ['PROJECT_DISPLAY_NAME_EMPTY', 'backend.projects.displayNameEmpty'],
  ['PROJECT_MEMBER_EXISTS', 'backend.projects.memberExists'],
  ['PROJECT_MEMBER_NAME_INVALID', 'backend.projects.memberNameInvalid'],
  ['PROJECT_MEMBER_NOT_FOUND', 'backend.projects.memberNotFound'],
  ['PROJECT_MEMBER_TARGET_INVALID', 'backend.projects.memberTargetInvalid'],
  ['PROJECT_SLUG_EMPTY', 'backend.projects.slugEmpty'],
  ['PROJECT_SLUG_INVALID', 'backend.projects.slugInvalid'],
  ['PROJECT_SLUG_TOO_LONG', 'backend.projects.slugTooLong'],
  ['PROJECT_WORKSPACE_EXISTS', 'backend.projects.workspaceExists'],
]
const PROJECTS: readonly Rule[] = [
  ...PROJECT_CODES.map(([code, key]) => ({ re: new RegExp(`\\b${code}\\b`), key })),
  { re: /^Unknown Work Group: /, key: 'backend.workGroups.unknown', keep: true },
  { re: /^Member path must not be empty$/, key: 'backend.workGroups.memberEmpty' },
  { re: /^Member not found: (?<path>.+)$/s, key: 'backend.workGroups.memberMissing', params: (g) => ({ path: g.path }) },
  { re: /^Work Group name must not be empty$/, key: 'backend.workGroups.nameEmpty' },
  { re: /^Path cannot be empty$/, key: 'backend.open.emptyPath' },
]

export type Family = 'providers' | 'update' | 'knowledge' | 'toolRuntime' | 'managedDep' | 'fileOps' | 'navigator' | 'projects' | 'workGroups' | 'generic'

const FAMILIES: Record<Family, { rules: readonly Rule[]; fallback: string }> = {
  providers: { rules: PROVIDERS, fallback: 'providers.error.generic' },
  update: { rules: [...UPDATE, ...OPENER], fallback: 'backend.update.failed' },
  knowledge: { rules: KNOWLEDGE, fallback: 'backend.knowledge.failed' },
  toolRuntime: { rules: [...TOOL_RUNTIME, ...MANAGED], fallback: 'backend.toolRuntime.failed' },
  managedDep: { rules: [...MANAGED, ...TOOL_RUNTIME], fallback: 'backend.managedDep.failed' },
  fileOps: { rules: [...OPENER, ...FILE_OPS], fallback: 'fileOps.error.io_failed' },
  navigator: { rules: NAVIGATOR, fallback: 'backend.navigator.failed' },
  projects: { rules: [...PROJECTS, ...OPENER], fallback: 'backend.projects.failed' },
  workGroups: { rules: [...PROJECTS, ...OPENER], fallback: 'backend.workGroups.failed' },
  generic: { rules: OPENER, fallback: 'backend.failed' },
}

// A back-end text of one family in the interface language. `fallbackKey` names the generic sentence for the
// context when the text is not known (the family's own otherwise); the text then goes under Details.
export function sayBackend(raw: unknown, family: Family = 'generic', fallbackKey?: string, w: Words = pageWords): Said {
  const text = typeof raw === 'string' ? raw.trim() : raw == null ? '' : rawText(raw)
  const fallback = fallbackKey ?? FAMILIES[family].fallback
  if (!text) return said(w.t(fallback))
  const known = byRules(FAMILIES[family].rules, text, w)
  if (known) return known
  // A failure of the system or the network said plainly ("Permission denied (os error 13)").
  const reason = reasonWords(text, w)
  if (reason !== null) return said(w.t('backend.because', { text: w.t(fallback), reason }), text)
  return said(w.t(fallback), text)
}

// What a caught failure says: the page's own sentence as it is, else the thrown text as a back-end text
// of the family.
export function sayCaught(e: unknown, family: Family = 'generic', fallbackKey?: string, w: Words = pageWords): Said {
  if (e instanceof SaidError) return e.said
  return sayBackend(e instanceof Error ? e.message : e, family, fallbackKey, w)
}

function rawText(value: unknown): string {
  try {
    return JSON.stringify(value)
  } catch {
    return String(value)
  }
}

// A folder pane's listing error: the file system's words for a folder of this computer, the providers' for
// a provider location (zolt://…).
export function sayPaneError(raw: string, location = '', w: Words = pageWords): Said {
  const text = raw.trim()
  const provider = /^\s*zolt:\/\//i.test(location)
  return byRules(NAVIGATOR, text, w) ?? sayBackend(text, provider || !location ? 'providers' : 'navigator', undefined, w)
}

// The kind of problem a listing error names (the pane banner carries it as data-error-kind).
export type ProviderErrorKind =
  'searchBlocked' | 'rcloneMissing' | 'notConfigured' | 'remoteMissing' | 'connectionRefused' | 'timeout' | 'auth' | 'notFound' | 'generic'

const PROVIDER_KINDS: [ProviderErrorKind, RegExp][] = [
  ['searchBlocked', /^PROVIDER_SEARCH_BLOCKED$/],
  ['rcloneMissing', /rclone not found|^未检测到 rclone|^未找到 rclone/i],
  ['notConfigured', /no rclone remotes|no remotes configured|^尚未配置 (?:rclone )?remote/i],
  ['remoteMissing', /didn.t find section in config file/i],
  [
    'connectionRefused',
    /connectex|actively refused|connection refused|econnrefused|no connection could be made|connection reset|dial tcp|network is unreachable|host is unreachable/i,
  ],
  ['timeout', /time\s*d?\s*out|timeout|context deadline exceeded/i],
  ['auth', /\b401\b|\b403\b|unauthori[sz]ed|authentication failed|permission denied|invalid creden|signature does not match/i],
  ['notFound', /\b404\b|not found|no such file|does not exist/i],
]

export function classifyProviderError(text: string | null | undefined): ProviderErrorKind {
  const raw = (text ?? '').trim()
  for (const [kind, pattern] of PROVIDER_KINDS) if (pattern.test(raw)) return kind
  return 'generic'
}

// The line under a backend's name on its card: what it says of its state, else its description. What a
// gateway backend says of itself is the service's own text and is shown as it came.
export function providerLine(b: Pick<BackendInfo, 'detail' | 'description' | 'source'>, w: Words = pageWords): Said {
  const detail = (b.detail ?? '').trim()
  if (detail) return byRules(PROVIDERS, detail, w) ?? (b.source === 'gateway' ? said(detail) : sayBackend(detail, 'providers', undefined, w))
  const description = (b.description ?? '').trim()
  return byRules(PROVIDER_DESCRIPTIONS, description, w) ?? said(description)
}

// A knowledge command's rejection ({ code, reason, status }) or error text.
export function sayKnowledgeFailure(rejection: unknown, w: Words = pageWords): Said {
  if (rejection !== null && typeof rejection === 'object' && 'code' in rejection) {
    const { code, reason, status } = rejection as { code?: unknown; reason?: unknown; status?: unknown }
    const why = typeof reason === 'string' ? reason : ''
    if (typeof code === 'string' && Object.prototype.hasOwnProperty.call(KNOWLEDGE_CODES, code)) {
      const known = why ? byRules(KNOWLEDGE, why, w) : null
      return said(w.t(KNOWLEDGE_CODES[code]), code === 'bad_response' ? why || null : (known?.details ?? null))
    }
    if (code === 'offline') return sayBackend(why, 'knowledge', undefined, w)
    const http = typeof code === 'string' ? /^http_(\d+)$/.exec(code) : null
    if (http) return said(w.t('backend.knowledge.httpStatus', { status: http[1] }), why || null)
    if (why) return sayBackend(why, 'knowledge', undefined, w)
    return said(w.t('backend.knowledge.failed'), [code, status].filter((v) => v !== undefined && v !== null && v !== '').join(' ') || null)
  }
  return sayBackend(rejection, 'knowledge', undefined, w)
}

// ---- voice ----

export const VOICE_ERROR_KEYS: Record<string, string> = {
  busy: 'voice.error.busy',
  'no-device': 'voice.error.noDevice',
  permission: 'voice.error.permission',
  'not-configured': 'voice.error.notConfigured',
  empty: 'voice.error.empty',
  'no-audio': 'voice.error.noAudio',
  'no-speech': 'voice.error.noSpeech',
  network: 'voice.error.network',
  unauthorized: 'voice.error.unauthorized',
  server: 'voice.error.server',
}

export function voiceErrorKey(code: string): string {
  return Object.prototype.hasOwnProperty.call(VOICE_ERROR_KEYS, code) ? VOICE_ERROR_KEYS[code] : 'voice.error.server'
}

// A voice error by its code. The service's and the network's failures keep the back end's words under
// Details (a status, the reason); a code the catalogs do not know keeps its message the same way.
export function sayVoiceError(error: { code: string; message: string }, w: Words = pageWords): Said {
  const text = w.t(voiceErrorKey(error.code))
  const known = Object.prototype.hasOwnProperty.call(VOICE_ERROR_KEYS, error.code)
  const message = error.message?.trim() || null
  if (error.code === 'network' && message) {
    const m = /^transcription request failed \([^)]*\): (?<why>.*)$/s.exec(message)
    const reason = m ? reasonWords(m.groups!.why, w) : null
    if (reason !== null) return said(w.t('backend.because', { text, reason }), message)
  }
  return said(text, !known || error.code === 'server' || error.code === 'network' ? message : null)
}

// ---- file operations ----

// The reason of a failed file operation in the interface language: the system's own text for its error
// number ("Permission denied (os error 13)" in German reads "Keine Berechtigung"); a reason the catalogs do
// not know comes back as `details` only.
export function sayFailureReason(error: string | null | undefined, w: Words = pageWords): Said {
  const text = (error ?? '').trim()
  if (!text) return said('')
  const reason = reasonWords(text, w)
  return reason !== null ? said(reason.charAt(0).toLocaleUpperCase() + reason.slice(1)) : said('', text)
}

// A reason of the system, the network or the desktop as a phrase for a sentence's {reason}; one it does not
// know is "see Details", with the text under Details.
export function sayReasonPhrase(raw: string | null | undefined, w: Words = pageWords): Said {
  const text = (raw ?? '').trim()
  if (!text) return said('')
  const reason = reasonWords(text, w)
  return reason !== null ? said(reason) : said(w.t('backend.reasonInDetails'), text)
}

// Why no terminal opened, as a phrase for the notice's {reason}: the terminal opener's own texts, else the
// system's reason, else "see Details".
const TERMINAL: readonly Rule[] = [
  { re: /^Path is empty$/, key: 'backend.terminal.noFolder' },
  { re: /^Path not found: (?<path>.*)$/s, key: 'backend.terminal.folderMissing', params: (g) => ({ path: g.path }) },
  { re: /^No parent directory for: (?<path>.*)$/s, key: 'backend.terminal.noParent', params: (g) => ({ path: g.path }) },
  { re: /^Terminal not available: (?<name>.*)$/s, key: 'backend.terminal.notAvailable', params: (g) => ({ name: g.name }) },
  { re: /^Could not launch any terminal for /, key: 'backend.terminal.noneStarted', keep: true },
]

// The text is matched as it came: a path at its end keeps its blanks.
export function sayTerminalReason(raw: string | null | undefined, w: Words = pageWords): Said {
  return (raw && byRules(TERMINAL, raw, w)) || sayReasonPhrase(raw, w)
}

// A file operation's result in words: by its code, with the system's reason for a failure of the file
// system; a text without a code by its pattern; `fallbackKey` when nothing is known.
export function sayFileOpResult(result: Partial<FileOpResult> | null | undefined, fallbackKey = 'fileOps.error.io_failed', w: Words = pageWords): Said {
  const error = typeof result?.error === 'string' ? result.error.trim() : ''
  if (result?.errorCode === 'io_failed') {
    const reason = error ? reasonWords(error, w) : null
    return reason !== null ? said(w.t('fileOps.error.io_failed_reason', { reason }), error) : said(w.t('fileOps.error.io_failed'), error || null)
  }
  if (result?.errorCode) {
    const key = `fileOps.error.${result.errorCode}`
    const text = w.t(key, (result.errorParams as Params | null) ?? {})
    if (text && text !== key) return said(text)
  }
  if (!error) return said(w.t(fallbackKey))
  return sayBackend(error, 'fileOps', fallbackKey, w)
}

// ---- health rows ----

interface RowRule extends Rule {
  id: string
  field: 'detail' | 'fix'
}

const row = (id: string, field: 'detail' | 'fix', re: RegExp, key: string, extra: Partial<Rule> = {}): RowRule => ({ id, field, re, key, ...extra })
const NOTHING_TO_DO = /^无需处理。$/

// The texts of the dependency checklist's rows, row by row (the Windows rows too: the report is the same on
// every host). Rows whose texts the catalogs hold by status (QuickLook) are looked up as the view's rules say.
const HEALTH_ROWS: readonly RowRule[] = [
  row('webview', 'detail', /^已检测到 WebKitGTK 4\.1 运行时：(?<path>.*)。$/s, 'backend.health.webviewFound', { params: (g) => ({ path: g.path }) }),
  row('webview', 'detail', /^未检测到 WebKitGTK 4\.1 运行时；界面宿主不可用。$/, 'backend.health.webviewMissing'),
  row('webview', 'fix', /^安装 WebKitGTK 4\.1 运行库/, 'backend.health.webviewInstall'),
  row('webview2', 'detail', /^已检测到 Microsoft Edge WebView2 Runtime。$/, 'backend.health.webview2Found'),
  row('webview2', 'detail', /^未检测到 WebView2 Runtime；界面宿主不可用。$/, 'backend.health.webview2Missing'),
  row('webview2', 'fix', /^无需处理。NSIS 安装包/, 'backend.health.webview2Installer'),
  row('webview2', 'fix', /^重新运行安装包（会自动安装），或手动安装 Evergreen WebView2 Runtime：(?<url>\S*)$/, 'backend.health.webview2Install', {
    params: (g) => ({ url: g.url }),
  }),
  row('zolt_gateway', 'detail', /^在线 · (?<url>\S+) · backends=(?<count>\d+)$/, 'backend.health.gatewayOnline', {
    params: (g) => ({ url: g.url, count: Number(g.count) }),
  }),
  row('zolt_gateway', 'detail', /^离线 · (?<url>\S+) · (?<cause>.*)$/s, 'backend.health.gatewayOffline', {
    params: (g) => ({ url: g.url }),
    cause: 'cause',
    withReason: 'backend.health.gatewayOfflineReason',
  }),
  row('zolt_gateway', 'fix', /^无需处理。可在 设置 → 高级 修改网关地址/, 'backend.health.gatewayOnlineFix'),
  row('zolt_gateway', 'fix', /^启动本机 zolt-file 网关/, 'health.deps.items.zolt_gateway.missing.fix'),
  row('rclone', 'detail', /^已找到：(?<path>.*)$/s, 'backend.health.found', { params: (g) => ({ path: g.path }) }),
  row('rclone', 'detail', /^(?:未检测到 rclone|未找到 rclone)/, 'health.deps.items.rclone.missing.detail'),
  row('rclone', 'fix', /^无需处理。也可用 ZOLT_RCLONE_EXE/, 'backend.health.rcloneFoundFix'),
  row('rclone', 'fix', /^安装 rclone 并加入 PATH/, 'health.deps.items.rclone.missing.fix'),
  row('powertoys_peek', 'detail', /^已找到：(?<path>.*)$/s, 'backend.health.found', { params: (g) => ({ path: g.path }) }),
  row('powertoys_peek', 'detail', /^未安装 PowerToys Peek/, 'backend.health.peekMissing'),
  row('powertoys_peek', 'fix', /^安装 Microsoft PowerToys 并启用 Peek/, 'backend.health.peekInstall'),
  row('browser_bookmarks', 'detail', /^找到 (?<count>\d+) 个书签文件/, 'backend.health.bookmarksFound', { params: (g) => ({ count: Number(g.count) }) }),
  row('browser_bookmarks', 'detail', /^未找到 Edge\/Chrome Bookmarks 文件。$/, 'backend.health.bookmarksMissing'),
  row('browser_bookmarks', 'detail', /^LOCALAPPDATA 不可用。$/, 'backend.health.bookmarksNoFolder'),
  row('browser_bookmarks', 'fix', /^保持 zolt-file 网关在线/, 'backend.health.bookmarksFoundFix'),
  row('browser_bookmarks', 'fix', /^安装并登录 Edge 或 Chrome/, 'backend.health.bookmarksInstall'),
  row('browser_bookmarks', 'fix', /^在常规用户会话下运行。$/, 'backend.health.normalSession'),
  row('terminals', 'detail', /^可用：(?<names>.*)$/s, 'backend.health.available', { params: (g) => ({ names: g.names }) }),
  row('terminals', 'detail', /^未探测到可用终端。$/, 'backend.health.terminalsMissing'),
  row('terminals', 'fix', /^确认系统终端应用可用/, 'backend.health.terminalsFix'),
  row('ides', 'detail', /^可用：(?<names>.*)$/s, 'backend.health.available', { params: (g) => ({ names: g.names }) }),
  row('ides', 'detail', /^未找到 VS Code \/ Cursor \/ Trae \/ Qoder。$/, 'backend.health.editorsMissing'),
  row('ides', 'fix', /^安装对应 IDE/, 'backend.health.editorsFix'),
  row('ai_addon', 'detail', /^当前为主线版/, 'backend.health.aiAddon'),
  row('ai_addon', 'fix', /^不需要这些能力的用户可改用精简版/, 'backend.health.aiAddonFix'),
  row('knowledge_service', 'detail', /^本地知识库内容检索服务（zolt-knowledge）。$/, 'backend.health.knowledgeService'),
  row('knowledge_service', 'fix', /^可在下方启动\/停止；或到「扩展 → 服务配置」检查地址与口令。$/, 'backend.health.knowledgeServiceFix'),
  row('tool_gateway', 'detail', /^本机工具管理网关（zolt-tool-manager）。$/, 'backend.health.toolGateway'),
  row('tool_gateway', 'fix', /^可在下方启动\/停止；或到「扩展 → 服务配置」检查地址。$/, 'backend.health.toolGatewayFix'),
  row('quicklook', 'detail', /^Quick Look 由 macOS 系统提供。$/, 'health.deps.items.quicklook.ok.detail'),
  row('quicklook', 'fix', /^无需处理；空格即可预览选中文件。$/, 'health.deps.items.quicklook.ok.fix'),
]

export interface HealthWords extends Words {
  te: (key: string) => boolean
}

// A row's detail or fix text: the row's own pattern; else the catalog's text for the row and its status or
// the row (the rows the catalogs carry whole, QuickLook's); "nothing to do" wherever it stands; else the
// check's generic sentence with the text under Details.
export function healthRowText(w: HealthWords, item: DepsProbeItem, field: 'detail' | 'fix'): Said {
  const raw = (item[field] ?? '').trim()
  const rules = HEALTH_ROWS.filter((r) => r.id === item.id && r.field === field)
  const known = raw ? byRules(rules, raw, w) : null
  if (known) return known
  const byStatus = `health.deps.items.${item.id}.${item.status}.${field}`
  if (w.te(byStatus)) return said(w.t(byStatus))
  const byField = `health.deps.items.${item.id}.${field}`
  if (w.te(byField)) return said(w.t(byField))
  if (!raw) return said('')
  if (NOTHING_TO_DO.test(raw)) return said(w.t('backend.health.nothingToDo'))
  return said(w.t(field === 'fix' ? 'backend.health.unknownFix' : 'backend.health.unknownDetail'), raw)
}

// Back-end refusals of a service's Start or Stop, for its card.
export const sayManagedActionError = (error: string, w: Words = pageWords): Said => sayBackend(error, 'managedDep', undefined, w)
