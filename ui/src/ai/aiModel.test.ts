import { describe, expect, it } from 'vitest'
import type { AgentTarget, HarvestMcpCandidate, HarvestSkillCandidate, LibrarySkill, McpCatalogEntry } from '../ipc/ai'
import { i18n } from '../i18n'
import {
  AGENT_ERRORS,
  DEFAULT_MCP_SERVER_JSON,
  deriveMcpIdFromJson,
  MCP_ERRORS,
  mcpCandidateForImport,
  mergeMcpCandidates,
  mergeSkillCandidates,
  namedNotice,
  skipReasonText,
  normalizeMcpCandidateKey,
  projectMcpRows,
  projectOptions,
  projectSkillRows,
  sayAiError,
  serverJsonFingerprint,
  settleHarvestAgents,
  settleSelectedProject,
  SKILL_ERRORS,
  skillCandidateForImport,
  toggledAgentIds,
  visibleAgents,
} from './aiModel'

const t = (key: string) => i18n.global.t(key)
const entry = (id: string, serverJson = '{}', displayName = id): McpCatalogEntry => ({ id, displayName, serverJson, createdAt: 0, updatedAt: 0 })
const skill = (name: string, path = `/lib/${name}`): LibrarySkill => ({ name, path, manifestPath: `${path}/SKILL.md`, importedAt: 0 })
const mcp = (id: string, serverJson: string, sourceAgentId: string): HarvestMcpCandidate => ({
  id,
  displayName: id,
  serverJson,
  alreadyInCatalog: false,
  sourceAgentId,
})
const found = (name: string, path: string, sourceAgentId: string): HarvestSkillCandidate => ({ name, path, alreadyInLibrary: false, sourceAgentId })
const scan = <C>(agentId: string, candidates: C[]) => ({ agentId, sourcePath: '', candidates })
const target = (id: string, over: Partial<AgentTarget> = {}) =>
  ({ id, displayName: id, kind: 'builtin', enabled: false, discovered: false, ...over }) as AgentTarget

describe('sayAiError', () => {
  const failed = () => i18n.global.t('backend.failed')
  it.each([
    ['a code inside a longer message', 'open failed: AI_AGENT_PATH_NOT_FOUND (x)', AGENT_ERRORS, 'Path does not exist on disk', null],
    ['an error object by its message', new Error('AI_AGENT_ID_CONFLICT'), AGENT_ERRORS, 'That id conflicts with a built-in Agent Target', null],
    ['a text without a known code in words, the text under Details', 'Failed to read AI config: disk', AGENT_ERRORS, failed, 'Failed to read AI config: disk'],
    ['the short harvest path code of the MCP table', 'AI_HARVEST_PATH_MISSING: cursor', MCP_ERRORS, 'Agent global path missing or invalid', null],
    ['the full harvest path code only in the skills table', 'AI_HARVEST_PATH_MISSING: cursor', SKILL_ERRORS, failed, 'AI_HARVEST_PATH_MISSING: cursor'],
    [
      'the MCP code before the harvest codes',
      'AI_MCP_DEPLOY_NO_ENABLED',
      MCP_ERRORS,
      'Enable at least one Agent Target (or non-empty project agent set) before MCP deploy',
      null,
    ],
  ])('shows %s', (_, error, table, text, details) => {
    expect(sayAiError(error, table, t)).toEqual({ text: typeof text === 'function' ? text() : text, details })
  })

  it('says a system failure in its words', () => {
    const said = sayAiError('Failed to write AI config: Permission denied (os error 13)', AGENT_ERRORS, t)
    expect(said.text).toContain(i18n.global.t('backend.os.e13'))
    expect(said.details).toBe('Failed to write AI config: Permission denied (os error 13)')
  })
})

describe('deriveMcpIdFromJson', () => {
  it.each([
    ['the default server text', DEFAULT_MCP_SERVER_JSON, { id: 'example', name: 'npx' }],
    ['a scoped package name without a path', '{"command":"npx","args":["-y","@upstash.Context7_mcp"]}', { id: 'upstash-context7-mcp', name: 'npx' }],
    ['a package with a path falls back to the command', '{"command":"npx","args":["@scope/server"]}', { id: 'npx', name: 'npx' }],
    ['a command path made into a slug', '{"command":"./Run Server.sh"}', { id: 'run-server-sh', name: './Run Server.sh' }],
    ['no command', '{"args":["x-y"]}', null],
    ['an empty command', '{"command":""}', null],
    ['a list', '[{"command":"npx"}]', null],
    ['text that is not JSON', '{"command": "npx",', null],
    ['a command of punctuation only', '{"command":"--"}', null],
  ])('%s', (_, text, expected) => {
    expect(deriveMcpIdFromJson(text)).toEqual(expected)
  })
})

describe('normalizeMcpCandidateKey', () => {
  it.each([
    ['@modelcontextprotocol/server-github', 'server-github'],
    ['  GitHub  ', 'github'],
    ['a/b/My Server', 'my-server'],
    ['@@x', 'x'],
    ['__', ''],
    ['tools/', ''],
  ])('%j gives %j', (id, key) => {
    expect(normalizeMcpCandidateKey(id)).toBe(key)
  })
})

describe('serverJsonFingerprint', () => {
  it('is FNV-1a of the compact text with sorted members, the trimmed text when not JSON', () => {
    expect(serverJsonFingerprint('  ')).toBe('811c9dc5')
    expect(serverJsonFingerprint(' "a" ')).toBe(serverJsonFingerprint('"a"'))
    expect(serverJsonFingerprint('  foobar ')).toBe('bf9cf968')
    expect(serverJsonFingerprint('{"b":1,"a":{"d":[2,1],"c":0}}')).toBe(serverJsonFingerprint('{ "a": { "c": 0, "d": [2, 1] }, "b": 1 }'))
    expect(serverJsonFingerprint('{"a":[1,2]}')).not.toBe(serverJsonFingerprint('{"a":[2,1]}'))
  })
})

describe('mergeMcpCandidates', () => {
  it('groups by key and server, marking conflicts and what the catalog already has', () => {
    const catalog = [
      entry('Existing', '{"command":"old"}'),
      entry('fs-copy', '{"args":["/"],"command":"fs"}'),
      entry('fs-second', '{"command":"fs","args":["/"]}'),
    ]
    const merged = mergeMcpCandidates(catalog, [
      scan('cursor', [
        mcp('github', '{"command":"gh","env":{"A":"1","B":"2"}}', 'cursor'),
        mcp('filesystem', '{"command":"fs","args":["/"]}', 'cursor'),
        mcp('existing', '{"command":"new"}', 'cursor'),
        mcp('--', '{}', 'cursor'),
      ]),
      scan('claude-code', [mcp('@org/GitHub', '{"command":"gh2"}', 'claude-code'), mcp('same', '{"x":1}', 'claude-code')]),
      scan('codex', [mcp('same', '{ "x" : 1 }', 'codex'), mcp('same', '{"x":1}', 'codex')]),
    ])
    expect(merged.map((c) => [c.id, c.sources, c.duplicateReason, c.duplicateOf])).toEqual([
      ['@org/GitHub', ['claude-code'], 'name-conflict', undefined],
      ['existing', ['cursor'], 'existing-id', 'existing'],
      ['filesystem', ['cursor'], 'existing-server', 'fs-copy'],
      ['github', ['cursor'], 'name-conflict', undefined],
      ['same', ['claude-code', 'codex'], 'none', undefined],
    ])
  })

  it('maps a row for the import with its rename and first source', () => {
    const [c] = mergeMcpCandidates([], [scan('a', [mcp('x', '{}', 'a')]), scan('b', [mcp('x', '{}', 'b')])])
    expect(mcpCandidateForImport(c, '  My Server ')).toEqual({
      id: 'my server',
      displayName: 'My Server',
      serverJson: '{}',
      alreadyInCatalog: false,
      sourceAgentId: 'a',
    })
    expect(mcpCandidateForImport(c, ' ')).toMatchObject({ id: 'x', displayName: 'x' })
  })
})

describe('mergeSkillCandidates', () => {
  it('merges names ignoring case, keeps the first path per agent and marks library names', () => {
    const merged = mergeSkillCandidates(
      [skill('Lint')],
      [
        scan('cursor', [found('Review', '/c/Review', 'cursor'), found('lint', '/c/lint', 'cursor'), found(' ', '/c/blank', 'cursor')]),
        scan('codex', [found('Review', '/x/Review', 'codex')]),
        scan('cursor', [found('review', '/c/review', 'cursor')]),
      ],
    )
    expect(merged.map((c) => [c.name, c.sources, c.duplicateReason])).toEqual([
      ['lint', ['cursor'], 'existing-name'],
      ['Review', ['cursor', 'codex'], 'none'],
    ])
    expect(skillCandidateForImport(merged[1], '')).toEqual({ name: 'Review', path: '/c/Review', alreadyInLibrary: false, sourceAgentId: 'cursor' })
    expect(skillCandidateForImport(merged[0], ' lint-2 ').name).toBe('lint-2')
  })
})

describe('lists', () => {
  it('shows found, enabled and custom targets unless all are asked for', () => {
    const targets = [target('a'), target('b', { discovered: true }), target('c', { enabled: true }), target('d', { kind: 'custom' })]
    expect(visibleAgents(targets, false).map((x) => x.id)).toEqual(['b', 'c', 'd'])
    expect(visibleAgents(targets, true)).toHaveLength(4)
  })

  it('orders the project rows: deployed MCP entries first always, deployed skills first only without a filter', () => {
    const entries = [entry('a'), entry('b'), entry('c', '{}', 'Beta')]
    expect(projectMcpRows(entries, '', ['c']).map((e) => e.id)).toEqual(['c', 'a', 'b'])
    expect(projectMcpRows(entries, ' B ', ['c']).map((e) => e.id)).toEqual(['c', 'b'])
    const skills = [skill('alpha'), skill('beta'), skill('alphabet')]
    expect(projectSkillRows(skills, '', ['alphabet']).map((s) => s.name)).toEqual(['alphabet', 'alpha', 'beta'])
    expect(projectSkillRows(skills, 'ALPHA', ['alphabet']).map((s) => s.name)).toEqual(['alpha', 'alphabet'])
  })

  it('switches one agent of a workspace', () => {
    expect(toggledAgentIds(['a', 'b'], 'a')).toEqual(['b'])
    expect(toggledAgentIds(['a', 'a'], 'c')).toEqual(['a', 'c'])
  })
})

describe('deployment choices', () => {
  const list = {
    projectsRoot: '/p',
    activeSlug: 'zeta',
    workspaces: [
      { path: '/p/zeta', project: { slug: 'zeta', displayName: 'Zeta' } },
      { path: '/p/eclair', project: { slug: 'eclair', displayName: 'éclair' } },
      { path: '/p/apple', project: { slug: 'apple', displayName: 'Apple' } },
    ],
  } as never

  it('sorts the projects by name ignoring case and accents, and picks the active one first', () => {
    const { options, activeSlug } = projectOptions(list)
    expect(options.map((o) => o.slug)).toEqual(['apple', 'eclair', 'zeta'])
    expect(settleSelectedProject('', options, activeSlug)).toBe('/p/zeta')
    expect(settleSelectedProject('', options, null)).toBe('/p/apple')
    expect(settleSelectedProject('/p/eclair', options, activeSlug)).toBe('/p/eclair')
    expect(settleSelectedProject('', [], null)).toBe('')
  })

  it('keeps the chosen harvest agents that are still enabled, else takes every enabled one', () => {
    const targets = [target('a', { enabled: true }), target('b', { enabled: true }), target('c')]
    expect(settleHarvestAgents(['b', 'c'], targets)).toEqual(['b'])
    expect(settleHarvestAgents(['c'], targets)).toEqual(['a', 'b'])
    expect(settleHarvestAgents([], [target('c')])).toEqual([])
  })
})

describe('deploy and harvest notices', () => {
  const agents = [
    { id: 'claude', displayName: 'Claude Code' },
    { id: 'codex', displayName: 'Codex' },
  ] as AgentTarget[]
  const t = (key: string, named?: Record<string, unknown>) => i18n.global.t(key, named ?? {})
  it.each([
    ['codex: empty global MCP path', 'Codex (no MCP file path set for this agent)'],
    ['codex@project: empty project skills dir', 'Codex (no skills folder set for this agent)'],
    ['claude: Failed to parse MCP JSON: syntax error at 3', 'Claude Code (its MCP file could not be read as JSON and was left as it is)'],
    ['claude: AI_MCP_TARGET_INVALID', 'Claude Code (its MCP file could not be read as JSON and was left as it is)'],
    [
      'claude@project: AI_DEPLOY_TARGET_CONFLICT: /w/.claude/skills/x is not an QFD-managed skill deploy',
      'Claude Code (a folder of your own with the same name is already there and was left alone)',
    ],
    ['other: Failed to write: disk full', 'other (Failed to write: disk full)'],
  ])('%s is named with its reason', (entry, text) => {
    i18n.global.locale.value = 'en'
    expect(skipReasonText(entry, agents, t)).toBe(text)
  })

  it('names what was written and every skip after the counts', () => {
    i18n.global.locale.value = 'en'
    expect(namedNotice('Merged into 1 file(s) · 1 skipped', ['/home/u/.claude.json'], ['codex: empty global MCP path'], agents, t)).toBe(
      'Merged into 1 file(s) · 1 skipped · /home/u/.claude.json · Skipped: Codex (no MCP file path set for this agent)',
    )
    expect(namedNotice('Deployed to 0 location(s) · 0 skipped', [], [], agents, t)).toBe('Deployed to 0 location(s) · 0 skipped')
  })
})
