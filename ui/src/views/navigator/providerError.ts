// Sorts a listing error into the kind of problem it names, for the banner above the list.
export type ProviderErrorKind =
  'searchBlocked' | 'rcloneMissing' | 'notConfigured' | 'remoteMissing' | 'connectionRefused' | 'timeout' | 'auth' | 'notFound' | 'generic'

const RULES: [ProviderErrorKind, RegExp][] = [
  ['rcloneMissing', /rclone not found/i],
  // rclone's own words, and the back end's when rclone lists no remote at all.
  ['notConfigured', /no rclone remotes|no remotes configured|尚未配置 rclone remote/i],
  // A location naming a remote that rclone's configuration does not hold.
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
  if (raw === 'PROVIDER_SEARCH_BLOCKED') return 'searchBlocked'
  for (const [kind, pattern] of RULES) if (pattern.test(raw)) return kind
  return 'generic'
}
