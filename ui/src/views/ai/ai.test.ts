import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { answerConfirm, confirmState } from '../../components/hosts/dialogs'
import { toasts } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import type { AgentTarget, AiConfigDocument, AiProvider, LibrarySkill, McpCatalogEntry } from '../../ipc/ai'
import { setTransportForTests, type IpcResult } from '../../ipc/client'
import { fakeTransport, ok, type Handler } from '../../testing/fakeTransport'
import AgentTargetsPanel from './AgentTargetsPanel.vue'
import { DEFAULT_MCP_SERVER_JSON } from '../../ai/aiModel'
import AiView from './AiView.vue'
import HarnessInitPanel from './HarnessInitPanel.vue'
import McpCatalogPanel from './McpCatalogPanel.vue'
import ProjectAiPanel from './ProjectAiPanel.vue'
import ProvidersPanel from './ProvidersPanel.vue'
import SkillsLibraryPanel from './SkillsLibraryPanel.vue'

afterEach(() => {
  setTransportForTests(null)
  toasts.splice(0)
  if (confirmState.request) answerConfirm(false)
})

const target = (id: string, over: Partial<AgentTarget> = {}): AgentTarget => ({
  id,
  displayName: id.toUpperCase(),
  kind: 'builtin',
  enabled: false,
  defaultInProjects: false,
  discovered: false,
  globalSkillsDir: '',
  projectSkillsDir: '',
  globalMcpPath: '',
  projectMcpPath: '',
  globalSessionsDir: '',
  globalRulesPath: '',
  projectRulesDir: '',
  mcpUsagePrompt: '',
  createdAt: 0,
  updatedAt: 0,
  ...over,
})
const provider = (id: string, kind: string, over: Partial<AiProvider> = {}): AiProvider => ({
  id,
  displayName: id,
  kind,
  enabled: false,
  baseUrl: 'https://x',
  apiKey: 'k',
  defaultModel: 'm',
  createdAt: 0,
  updatedAt: 0,
  ...over,
})
const entry = (id: string, serverJson = '{"command":"x"}'): McpCatalogEntry => ({ id, displayName: `${id} name`, serverJson, createdAt: 0, updatedAt: 0 })
const skill = (name: string): LibrarySkill => ({ name, path: `/lib/${name}`, manifestPath: `/lib/${name}/SKILL.md`, importedAt: 0 })
const doc = (over: Partial<AiConfigDocument> = {}): AiConfigDocument => ({
  schemaVersion: 4,
  agentTargets: [target('cursor', { enabled: true })],
  skillsLibraryRoot: '',
  mcpCatalog: [],
  aiProviders: [],
  skillDeployMode: 'junction',
  ...over,
})
const workspaces = (paths: string[]) =>
  ok({ projectsRoot: '/p', activeSlug: null, workspaces: paths.map((p) => ({ path: p, project: { slug: p.slice(3), displayName: p.slice(3) } })) })

// A fake back end that also keeps every call's arguments.
function backend(handlers: Record<string, Handler>) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = []
  const wrapped = Object.fromEntries(
    Object.entries(handlers).map(([cmd, h]) => [
      cmd,
      (args: unknown) => {
        sent.push({ cmd, args: args as Record<string, unknown> })
        return h(args)
      },
    ]),
  )
  const fake = fakeTransport(wrapped)
  setTransportForTests(fake.transport)
  return { calls: fake.calls, sent, argsOf: (cmd: string) => sent.filter((s) => s.cmd === cmd).map((s) => s.args) }
}

const plugins = { global: { plugins: [i18n] } }
const fail = (error: string): IpcResult<never> => ({ ok: false, error })

describe('AiView', () => {
  it('shows the add-on status and makes a section panel anew each time it is chosen', async () => {
    const be = backend({
      ai_addon_status: () => ok({ layer: 'ai-addon', shellVersion: 9, sections: [] }),
      ai_providers_list: () => ok(doc()),
      ai_agent_targets_list: () => ok(doc()),
    })
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/ai', component: AiView },
        { path: '/help', component: AiView },
      ],
    })
    await router.push('/ai')
    const w = mount({ template: '<router-view />' }, { global: { plugins: [i18n, router] } })
    await flushPromises()
    expect(w.get('[data-ai-status]').text()).toBe('AI add-on on · version 9')
    expect(w.findAll('.qfd-ai__nav [data-section]').map((b) => b.attributes('data-section'))).toEqual(['providers', 'agents', 'mcp', 'skills', 'harness'])
    await w.get('.qfd-ai__nav [data-section="agents"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-ai-panel="agents"]').exists()).toBe(true)
    await w.get('.qfd-ai__nav [data-section="providers"]').trigger('click')
    await flushPromises()
    expect(be.calls.filter((c) => c === 'ai_providers_list')).toHaveLength(2)
    expect(w.get('[data-tour-id="tour-ai-panel"]').text()).toContain('Providers')
  })
})

describe('AgentTargetsPanel', () => {
  it('offers every hidden target when nothing is found, enabled or custom', async () => {
    backend({ ai_agent_targets_list: () => ok(doc({ agentTargets: [target('a'), target('b')] })) })
    const w = mount(AgentTargetsPanel, plugins)
    await flushPromises()
    expect(w.get('[data-agents-empty]').text()).toBe(i18n.global.t('ai.agents.noInstalledHint'))
    expect(w.get('[data-agents-show-all]').text()).toBe('Show all (2 more)')
    await w.get('[data-agents-show-all]').trigger('click')
    expect(w.findAll('[data-agent]')).toHaveLength(2)
    expect(w.get('[data-agents-show-all]').text()).toBe(i18n.global.t('ai.agents.collapseList'))
  })

  it('shows a switch as the back end answered it, not as clicked', async () => {
    let enabled = false
    backend({
      ai_agent_targets_list: () => ok(doc({ agentTargets: [target('cursor', { discovered: true })] })),
      ai_agent_targets_set_enabled: () =>
        enabled ? ok(doc({ agentTargets: [target('cursor', { discovered: true, enabled: true })] })) : fail('AI_AGENT_UNKNOWN'),
    })
    const w = mount(AgentTargetsPanel, plugins)
    await flushPromises()
    const box = () => w.get('[data-agent="cursor"] [data-agent-enable]').element as HTMLInputElement
    await w.get('[data-agent-enable]').trigger('click')
    await flushPromises()
    expect([box().checked, w.get('[data-ai-error]').text()]).toEqual([false, 'Unknown Agent Target'])
    enabled = true
    await w.get('[data-agent-enable]').trigger('click')
    await flushPromises()
    expect(box().checked).toBe(true)
    expect(w.find('[data-ai-error]').exists()).toBe(false)
    expect(w.get('[data-agents-summary]').text()).toBe('1 targets · 1 found on this PC · 1 enabled')
  })

  it('explains an open that failed without a text, and sends all nine fields on save', async () => {
    const be = backend({
      ai_agent_targets_list: () => ok(doc({ agentTargets: [target('codex', { discovered: true, globalSkillsDir: '~/.codex/skills', globalRulesPath: ' ' })] })),
      ai_agent_target_open_path: () => ok({ success: false, error: '' }),
      ai_agent_targets_update: () => ok(doc()),
    })
    const w = mount(AgentTargetsPanel, plugins)
    await flushPromises()
    expect(w.findAll('[data-agent-open]').map((b) => b.attributes('data-agent-open'))).toEqual(['globalSkillsDir'])
    await w.get('[data-agent-open="globalSkillsDir"]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe('Path does not exist on disk')
    await w.get('[data-agent-editor] [data-field="displayName"]').setValue('Codex CLI')
    await w.get('[data-agent-editor]').trigger('submit')
    await flushPromises()
    expect(be.argsOf('ai_agent_targets_update')[0]).toEqual({
      id: 'codex',
      patch: expect.objectContaining({ displayName: 'Codex CLI', globalSkillsDir: '~/.codex/skills', globalRulesPath: ' ', mcpUsagePrompt: '' }),
    })
    expect(Object.keys(be.argsOf('ai_agent_targets_update')[0].patch as object)).toHaveLength(9)
  })

  it('keeps the selected target and its unsaved edits when a rediscovery hides it', async () => {
    const be = backend({
      ai_agent_targets_list: () => ok(doc({ agentTargets: [target('a', { discovered: true }), target('b', { discovered: true })] })),
      // b is no longer found: unlisted, as it is neither enabled nor custom.
      ai_agent_targets_discover: () => ok(doc({ agentTargets: [target('a', { discovered: true }), target('b')] })),
      ai_agent_targets_update: () => ok(doc({ agentTargets: [target('a', { discovered: true }), target('b', { displayName: 'Bee' })] })),
    })
    const w = mount(AgentTargetsPanel, plugins)
    await flushPromises()
    await w.get('[data-agent="b"]').trigger('click')
    await w.get('[data-agent-editor] [data-field="displayName"]').setValue('Bee')
    await w.get('[data-agents-discover]').trigger('click')
    await flushPromises()
    expect(w.get('[data-agent="b"]').classes()).toContain('selected')
    expect((w.get('[data-agent-editor] [data-field="displayName"]').element as HTMLInputElement).value).toBe('Bee')
    await w.get('[data-agent-editor]').trigger('submit')
    await flushPromises()
    expect(be.argsOf('ai_agent_targets_update')[0]).toMatchObject({ id: 'b', patch: { displayName: 'Bee' } })
    // Saved, nothing is left to keep: the list follows the rule again.
    expect(w.find('[data-agent="b"]').exists()).toBe(false)
    expect(w.get('[data-agent="a"]').classes()).toContain('selected')
  })

  it('shows under a user-wide field the path that is used, while the field holds the saved text', async () => {
    const opencode = target('opencode', {
      discovered: true,
      globalMcpPath: '~/.config/opencode/opencode.json',
      globalSkillsDir: '/srv/skills',
      projectMcpPath: '.opencode/opencode.json',
      usedPaths: { globalMcpPath: '/home/u/xdg/opencode/opencode.json', globalSkillsDir: '/srv/skills' },
    })
    backend({ ai_agent_targets_list: () => ok(doc({ agentTargets: [opencode] })) })
    const w = mount(AgentTargetsPanel, plugins)
    await flushPromises()
    const used = () => w.findAll('[data-used-path]').map((e) => [e.attributes('data-used-path'), e.text()])
    // A path stored as the path itself says nothing more; a project path has no user-wide place.
    expect(used()).toEqual([['globalMcpPath', 'Path used: /home/u/xdg/opencode/opencode.json']])
    await w.get('[data-agent-editor] [data-field="globalMcpPath"]').setValue('~/.config/opencode/other.json')
    expect(used()).toEqual([])
  })
})

describe('ProvidersPanel', () => {
  it('keeps a preset name read-only and saves it as null; a new service starts at https:// with a derived id', async () => {
    const list = doc({ aiProviders: [provider('openai', 'preset', { apiKey: 'sk-live' })] })
    const be = backend({
      ai_providers_list: () => ok(list),
      ai_providers_update: () => ok(list),
      ai_providers_upsert_compatible: () => ok(doc({ aiProviders: [...list.aiProviders, provider('my-llm', 'compatible', { displayName: 'My LLM' })] })),
    })
    const w = mount(ProvidersPanel, plugins)
    await flushPromises()
    await w.get('[data-provider="openai"]').trigger('click')
    const key = w.get('[data-field="apiKey"]')
    expect(key.attributes('type')).toBe('password')
    expect(key.attributes('autocomplete')).toBe('new-password')
    expect(w.get('[data-field="name"]').attributes('disabled')).toBeDefined()
    await w.get('[data-provider-save]').trigger('click')
    await flushPromises()
    expect(be.argsOf('ai_providers_update')[0]).toEqual({
      id: 'openai',
      patch: { displayName: null, baseUrl: 'https://x', apiKey: 'sk-live', defaultModel: 'm' },
    })

    await w.get('[data-providers-add]').trigger('click')
    expect((w.get('[data-field="baseUrl"]').element as HTMLInputElement).value).toBe('https://')
    expect((w.get('[data-field="id"]').element as HTMLInputElement).value).toBe('')
    expect(w.get('[data-provider-save-compatible]').attributes('disabled')).toBeDefined()
    await w.get('[data-field="name"]').setValue('  My LLM ')
    await w.get('[data-provider-save-compatible]').trigger('click')
    await flushPromises()
    expect(be.argsOf('ai_providers_upsert_compatible')[0]).toMatchObject({ id: null, displayName: '  My LLM ', baseUrl: 'https://' })
    expect(w.get('[data-provider="my-llm"]').classes()).toContain('selected')
  })

  it('translates a known code and leaves the document as it was', async () => {
    backend({
      ai_providers_list: () => ok(doc({ aiProviders: [provider('groq', 'preset')] })),
      ai_providers_set_enabled: () => fail('AI_PROVIDER_UNKNOWN'),
    })
    const w = mount(ProvidersPanel, plugins)
    await flushPromises()
    await w.get('[data-provider-toggle]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe('Unknown provider')
    expect(w.get('[data-provider-toggle]').text()).toBe(i18n.global.t('ai.providers.enable'))
  })

  it('says a failure without a known code in words, with the back end’s text under Details', async () => {
    const raw = 'Failed to write AI config: Permission denied (os error 13)'
    backend({
      ai_providers_list: () => ok(doc({ aiProviders: [provider('groq', 'preset')] })),
      ai_providers_set_enabled: () => fail(raw),
    })
    const w = mount(ProvidersPanel, plugins)
    await flushPromises()
    await w.get('[data-provider-toggle]').trigger('click')
    await flushPromises()
    const error = w.get('[data-ai-error]')
    expect(error.text()).toContain(i18n.global.t('backend.os.e13'))
    expect(error.get('[data-backend-details]').text()).toContain(raw)
    expect(error.get('.qfd-backend-text').element.firstChild?.textContent).not.toContain('os error')
  })
})

describe('the AI editors while a save is out', () => {
  // A save answers when the test says so; the field shows the saved record afterwards, unless it was typed
  // into while the save was out.
  const later = (answer: IpcResult<unknown>) => {
    const out: (() => void)[] = []
    return { out, handler: () => new Promise<IpcResult<unknown>>((resolve) => out.push(() => resolve(answer))) }
  }
  interface EditorCase {
    name: string
    panel: unknown
    handlers: Record<string, Handler>
    command: string
    answer: IpcResult<unknown>
    field: string
    sent: string
    // Brings the field up, where the panel does not show it at once.
    open?: (w: ReturnType<typeof mount>) => Promise<unknown>
    save: (w: ReturnType<typeof mount>) => Promise<unknown>
    shown: string
  }
  const cases: EditorCase[] = [
    {
      name: 'an agent target',
      panel: AgentTargetsPanel,
      handlers: { ai_agent_targets_list: () => ok(doc({ agentTargets: [target('codex', { discovered: true })] })) },
      command: 'ai_agent_targets_update',
      answer: ok(doc({ agentTargets: [target('codex', { discovered: true, displayName: 'Codex CLI' })] })),
      field: '[data-agent-editor] [data-field="displayName"]',
      sent: ' Codex CLI ',
      save: async (w: ReturnType<typeof mount>) => w.get('[data-agent-editor]').trigger('submit'),
      shown: 'Codex CLI',
    },
    {
      name: 'an MCP entry',
      panel: McpCatalogPanel,
      handlers: {
        ai_mcp_catalog_list: () => ok(doc({ mcpCatalog: [entry('github', '{"command":"gh"}')] })),
        ai_agent_targets_list: () => ok(doc()),
        projects_workspace_list: () => workspaces([]),
      },
      command: 'ai_mcp_catalog_upsert',
      answer: ok(doc({ mcpCatalog: [entry('github', '{"command":"gh2"}')] })),
      field: '[data-field="json"]',
      sent: '{"command":"gh2"}',
      save: async (w: ReturnType<typeof mount>) => w.get('[data-mcp-editor]').trigger('submit'),
      shown: '{\n  "command": "gh2"\n}',
    },
    {
      name: 'a new provider',
      panel: ProvidersPanel,
      handlers: { ai_providers_list: () => ok(doc()) },
      command: 'ai_providers_upsert_compatible',
      answer: ok(doc({ aiProviders: [provider('my-llm', 'compatible', { displayName: 'My LLM', defaultModel: 'stored-model' })] })),
      field: '[data-field="model"]',
      sent: 'gpt',
      open: async (w: ReturnType<typeof mount>) => w.get('[data-providers-add]').trigger('click'),
      save: async (w: ReturnType<typeof mount>) => {
        await w.get('[data-field="name"]').setValue('My LLM')
        await w.get('[data-provider-save-compatible]').trigger('click')
      },
      shown: 'stored-model',
    },
    {
      name: 'the skills library root',
      panel: SkillsLibraryPanel,
      handlers: {
        ai_skills_library_get: () => ok({ root: '/lib', skills: [] }),
        ai_agent_targets_list: () => ok(doc()),
        projects_workspace_list: () => workspaces([]),
      },
      command: 'ai_skills_library_set_root',
      answer: ok({ root: '/srv/skills', skills: [] }),
      field: '[data-skills-root]',
      sent: ' /srv/skills ',
      open: async (w: ReturnType<typeof mount>) => {
        await w.get('[data-skills-tools]').trigger('click')
        await w.get('[data-skills-tab="settings"]').trigger('click')
      },
      save: async (w: ReturnType<typeof mount>) => w.get('[data-skills-save-root]').trigger('click'),
      shown: '/srv/skills',
    },
  ]
  it.each(
    cases.flatMap((c) => [
      { ...c, typed: 'typed meanwhile', then: 'keeps what was typed meanwhile' },
      { ...c, typed: null, then: 'shows the saved record' },
    ]),
  )('the editor of $name $then when its save answers', async ({ panel, handlers, command, answer, field, sent, open, save, shown, typed }) => {
    const slow = later(answer)
    backend({ ...handlers, [command]: slow.handler })
    const w = mount(panel as typeof AgentTargetsPanel, plugins)
    await flushPromises()
    await open?.(w)
    await w.get(field).setValue(sent)
    await save(w)
    await flushPromises()
    if (typed) await w.get(field).setValue(typed)
    slow.out.shift()!()
    await flushPromises()
    expect((w.get(field).element as HTMLInputElement).value).toBe(typed ?? shown)
  })
})

describe('HarnessInitPanel', () => {
  it('keeps the button off for a path of blanks', async () => {
    const w = mount(HarnessInitPanel, plugins)
    await w.get('[data-harness-path]').setValue('   ')
    expect(w.get('[data-harness-init]').attributes('disabled')).toBeDefined()
    await w.get('[data-harness-path]').setValue(' /p/demo ')
    expect(w.get('[data-harness-init]').attributes('disabled')).toBeUndefined()
  })
})

describe('SkillsLibraryPanel', () => {
  const handlers = (library: LibrarySkill[], paths: string[] = []) => ({
    ai_skills_library_get: () => ok({ root: '/lib', skills: library }),
    ai_agent_targets_list: () => ok(doc({ agentTargets: [target('cursor', { enabled: true }), target('codex', { enabled: true })] })),
    projects_workspace_list: () => workspaces(paths),
    ai_skills_deploy: () => ok({ skillName: 'x', deployments: [], skipped: [] }),
    ai_skills_remove: () => ok({ root: '/lib', skills: [] }),
  })

  it('asks for a project before a project action and removes nothing when the confirmation is refused', async () => {
    const be = backend(handlers([skill('review')]))
    const w = mount(SkillsLibraryPanel, plugins)
    await flushPromises()
    expect(w.get('[data-skill="review"]').classes()).toContain('selected')
    await w.get('[data-skill-add-project]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe(i18n.global.t('ai.skills.errorPickProject'))
    await w.get('[data-skill-remove]').trigger('click')
    expect(confirmState.request?.danger).toBe(true)
    answerConfirm(false)
    await flushPromises()
    expect(be.calls).not.toContain('ai_skills_deploy')
    expect(be.calls).not.toContain('ai_skills_remove')
  })

  it('says which deployed links and copies went with a removed skill and which folders stayed', async () => {
    backend({
      ...handlers([skill('review')]),
      ai_skills_remove: () =>
        ok({
          root: '/lib',
          skills: [],
          removedDeployments: [
            { skillName: 'review', agentId: 'cursor', scope: 'global', junctionPath: '/h/.cursor/skills/review', targetPath: '/lib/review' },
            { skillName: 'review', agentId: 'codex', scope: 'project', junctionPath: '/p/a/.codex/skills/review', targetPath: '/lib/review' },
          ],
          skipped: ['claude-code: AI_DEPLOY_TARGET_CONFLICT: /h/.claude/skills/review is not an QFD-managed skill deploy'],
        }),
    })
    const w = mount(SkillsLibraryPanel, plugins)
    await flushPromises()
    await w.get('[data-skill-remove]').trigger('click')
    expect(confirmState.request?.note).toBe("The links and copies deployed from it into agents' skills folders go with it; folders of your own stay.")
    answerConfirm(true)
    await flushPromises()
    expect(toasts.map((t) => t.message)).toEqual([
      'Skill removed from library, with 2 deployed links and copies · CURSOR (/h/.cursor/skills/review), CODEX (/p/a/.codex/skills/review) · ' +
        'Skipped: claude-code (a folder of your own with the same name is already there and was left alone)',
    ])
  })

  it('harvests: a library name is unticked with a rename field, the rename is sent, and the scan runs again', async () => {
    let library = [skill('lint')]
    const be = backend({
      ...handlers(library),
      ai_harvest_skills_scan: (args) => {
        const agent = (args as { agentId: string }).agentId
        if (agent === 'codex') return fail('AI_HARVEST_PATH_INVALID')
        return ok({ agentId: agent, sourcePath: '', candidates: [{ name: 'Lint', path: '/c/Lint', alreadyInLibrary: true, sourceAgentId: agent }] })
      },
      ai_harvest_skills_import: () => {
        library = [skill('lint'), skill('lint-2')]
        return ok([{ root: '/lib', skills: library }, ['lint-2'], []])
      },
    })
    const w = mount(SkillsLibraryPanel, plugins)
    await flushPromises()
    await w.get('[data-skills-tools]').trigger('click')
    await w.get('[data-harvest-scan]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe('Could not scan: CODEX (Agent global path missing or invalid)')
    const row = w.get('[data-candidate="Lint"]')
    expect(row.attributes('data-reason')).toBe('existing-name')
    expect((row.get('[data-candidate-tick]').element as HTMLInputElement).checked).toBe(false)
    await row.get('[data-candidate-tick]').setValue(true)
    await row.get('[data-candidate-rename]').setValue(' lint-2 ')
    await w.get('[data-harvest-import]').trigger('click')
    await flushPromises()
    expect(be.argsOf('ai_harvest_skills_import')[0]).toEqual({
      candidates: [{ name: 'lint-2', path: '/c/Lint', alreadyInLibrary: true, sourceAgentId: 'cursor' }],
    })
    expect(be.calls.filter((c) => c === 'ai_harvest_skills_scan')).toHaveLength(4)
    expect(w.get('[data-skills-summary]').text()).toBe('2 skills in library')
  })
})

describe('McpCatalogPanel', () => {
  const handlers = () => ({
    ai_mcp_catalog_list: () => ok(doc({ mcpCatalog: [entry('github', '{"command":"gh","args":["x"]}')] })),
    ai_agent_targets_list: () => ok(doc()),
    projects_workspace_list: () => workspaces([]),
    ai_mcp_deploy: () => ok({ entryId: 'github', written: [], skipped: [] }),
    ai_mcp_catalog_remove: () => ok(doc()),
  })

  it('suggests the id and name from the server text of a new entry and shows the stored text re-indented', async () => {
    backend(handlers())
    const w = mount(McpCatalogPanel, plugins)
    await flushPromises()
    expect((w.get('[data-field="json"]').element as HTMLTextAreaElement).value).toBe('{\n  "command": "gh",\n  "args": [\n    "x"\n  ]\n}')
    await w.get('[data-mcp-new]').trigger('click')
    expect((w.get('[data-field="id"]').element as HTMLInputElement).value).toBe('')
    await w.get('[data-field="json"]').setValue('')
    await w.get('[data-field="json"]').setValue(DEFAULT_MCP_SERVER_JSON)
    expect((w.get('[data-field="id"]').element as HTMLInputElement).value).toBe('example')
    expect((w.get('[data-field="name"]').element as HTMLInputElement).value).toBe('npx')
  })

  it('asks for a project first and removes nothing when the confirmation is refused', async () => {
    const be = backend(handlers())
    const w = mount(McpCatalogPanel, plugins)
    await flushPromises()
    await w.get('[data-mcp-add-project]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe(i18n.global.t('ai.mcp.errorPickProject'))
    await w.get('[data-mcp-remove]').trigger('click')
    expect(confirmState.request?.message).toContain('"github name"')
    answerConfirm(false)
    await flushPromises()
    expect(be.calls).not.toContain('ai_mcp_deploy')
    expect(be.calls).not.toContain('ai_mcp_catalog_remove')
  })

  it("names the project's own agent set when a project deployment finds no agent, and leads to the project", async () => {
    let projectAgents: string[] = []
    backend({
      ...handlers(),
      ai_agent_targets_list: () => ok(doc({ agentTargets: [target('cursor', { enabled: true }), target('codex', { displayName: 'Codex' })] })),
      projects_workspace_list: () => workspaces(['/p/demo']),
      ai_mcp_deploy: () => fail('AI_MCP_DEPLOY_NO_ENABLED'),
      ai_project_ai_get: () => ok({ schemaVersion: 1, enabledAgentIds: projectAgents }),
      ai_harvest_mcp_scan: () => fail('AI_HARVEST_PATH_INVALID'),
    })
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', name: 'projects', component: { template: '<div/>' } }] })
    const w = mount(McpCatalogPanel, { global: { plugins: [i18n, router] } })
    await flushPromises()
    await w.get('[data-mcp-add-project]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe(
      'No agent is switched on for the project “demo”, so nothing was added. Choose its agents under Projects → demo → Project agent enablement.Open the project',
    )
    expect(w.text()).not.toContain('Enable at least one Agent Target')
    await w.get('[data-ai-error-action]').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.query).toEqual({ slug: 'demo' })
    // An error from elsewhere in the panel, the harvest's, takes its place without that button.
    await w.get('[data-mcp-tools]').trigger('click')
    await w.get('[data-harvest-scan]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toMatch(/^Could not scan: .*\(Agent global path missing or invalid\)$/)
    expect(w.find('[data-ai-error-action]').exists()).toBe(false)
    projectAgents = ['codex']
    await w.get('[data-mcp-add-project]').trigger('click')
    await flushPromises()
    expect(w.get('[data-ai-error] span').text()).toBe(
      'The agents switched on for the project “demo” (Codex) are all switched off under Agent Targets, so nothing was added. Switch one on there, or choose other agents for the project.',
    )
  })

  // An import's answer selects the first entry only when the editor holds no new entry being written.
  it.each([
    { what: 'a new entry typed after "New entry"', listed: [entry('github')], press: true, typed: true, shown: 'mine' },
    { what: 'the blank editor of an empty catalog, typed into', listed: [], press: false, typed: true, shown: 'mine' },
    { what: 'the blank editor of an empty catalog, untouched', listed: [], press: false, typed: false, shown: 'imported name' },
  ])('an import keeps $what', async ({ listed, press, typed, shown }) => {
    const imported = doc({ mcpCatalog: [entry('imported'), ...listed] })
    backend({
      ...handlers(),
      ai_mcp_catalog_list: () => ok(doc({ mcpCatalog: listed })),
      ai_mcp_catalog_import: () => ok([imported, { added: ['imported'], skipped: [] }]),
    })
    const w = mount(McpCatalogPanel, plugins)
    await flushPromises()
    if (press) await w.get('[data-mcp-new]').trigger('click')
    if (typed) {
      await w.get('[data-field="name"]').setValue('mine')
      await w.get('[data-field="json"]').setValue('{"command":"mine"}')
    }
    await w.get('[data-mcp-tools]').trigger('click')
    await w.get('[data-mcp-source="file"]').setValue(true)
    await w.get('[data-mcp-import-path]').setValue('/tmp/mcp.json')
    await w.get('[data-mcp-import-path]').trigger('submit')
    await flushPromises()
    expect(w.findAll('[data-mcp-entry]').map((li) => li.attributes('data-mcp-entry'))).toEqual(imported.mcpCatalog!.map((e) => e.id))
    expect((w.get('[data-field="name"]').element as HTMLInputElement).value).toBe(shown)
    expect((w.get('[data-field="json"]').element as HTMLTextAreaElement).value).toBe(typed ? '{"command":"mine"}' : '{\n  "command": "x"\n}')
    expect(w.find('[data-mcp-entry].selected').exists()).toBe(!typed)
  })

  it('shows the import error for a blank file path without a call', async () => {
    const be = backend(handlers())
    const w = mount(McpCatalogPanel, plugins)
    await flushPromises()
    await w.get('[data-mcp-tools]').trigger('click')
    await w.get('[data-mcp-source="file"]').setValue(true)
    expect(w.text()).toContain(i18n.global.t('ai.skills.importFile'))
    await w.get('[data-mcp-import-path]').setValue('  ')
    await w.get('[data-mcp-import-path]').trigger('submit')
    await flushPromises()
    expect(w.get('[data-ai-error]').text()).toBe(i18n.global.t('ai.mcp.errorImportInvalid'))
    expect(be.calls).not.toContain('ai_mcp_catalog_import')
  })
})

describe('ProjectAiPanel', () => {
  function projectBackend(over: Record<string, Handler> = {}) {
    let stored = ['cursor']
    let deployed = { mcpIds: ['b'], skillNames: ['beta'] }
    const be = backend({
      ai_project_ai_get: () => ok({ schemaVersion: 1, enabledAgentIds: stored, updatedAt: 0 }),
      ai_project_ai_set_enabled_agents: (args) => {
        stored = (args as { enabledAgentIds: string[] }).enabledAgentIds
        return ok({ schemaVersion: 1, enabledAgentIds: stored, updatedAt: 1 })
      },
      ai_agent_targets_list: () => ok(doc({ agentTargets: [target('cursor', { enabled: true }), target('codex', { enabled: true }), target('off')] })),
      ai_mcp_catalog_list: () => ok(doc({ mcpCatalog: [entry('a'), entry('b')] })),
      ai_skills_library_get: () => ok({ root: '/lib', skills: [skill('alpha'), skill('beta')] }),
      ai_project_deployments: () => ok(deployed),
      ai_project_ai_dirs: () => ok([]),
      ai_skills_deploy: (args) => {
        deployed = { ...deployed, skillNames: [...deployed.skillNames, (args as { skillName: string }).skillName] }
        return ok({ skillName: '', deployments: [], skipped: [] })
      },
      ai_skills_undeploy: (args) => {
        deployed = { ...deployed, skillNames: deployed.skillNames.filter((n) => n !== (args as { skillName: string }).skillName) }
        return ok({ skillName: '', deployments: [], skipped: [] })
      },
      ide_list_apps: () => ok([]),
      ...over,
    })
    return { be, setStored: (ids: string[]) => (stored = ids) }
  }
  const rows = (w: ReturnType<typeof mount>, sel: string) => w.findAll(sel).map((r) => [r.attributes()[sel.slice(1, -1)], r.find('.qfd-ai-chip').text()])

  it('loads nothing for a blank path and all six parts again for another workspace', async () => {
    const { be } = projectBackend()
    const w = mount(ProjectAiPanel, { props: { workspacePath: '  ' }, ...plugins })
    await flushPromises()
    expect(be.calls.filter((c) => c.startsWith('ai_'))).toEqual([])
    expect(w.find('[data-ai-error]').exists()).toBe(false)
    await w.setProps({ workspacePath: '/p/one' })
    await flushPromises()
    await w.setProps({ workspacePath: '/p/two' })
    await flushPromises()
    const six = ['ai_project_ai_get', 'ai_agent_targets_list', 'ai_mcp_catalog_list', 'ai_skills_library_get', 'ai_project_deployments', 'ai_project_ai_dirs']
    for (const cmd of six) expect(be.argsOf(cmd).length, cmd).toBe(2)
    expect(be.argsOf('ai_project_deployments').map((a) => a.workspacePath)).toEqual(['/p/one', '/p/two'])
    expect(w.find('[data-project-dirs]').exists()).toBe(false)
  })

  it('orders deployed rows first, keeps the library order under a filter, and Enter toggles the one match', async () => {
    const { be } = projectBackend()
    const w = mount(ProjectAiPanel, { props: { workspacePath: '/p/one' }, ...plugins })
    await flushPromises()
    expect(rows(w, '[data-project-mcp-row]')).toEqual([
      ['b', 'Added'],
      ['a', 'Not added'],
    ])
    expect(rows(w, '[data-project-skill-row]')).toEqual([
      ['beta', 'Added'],
      ['alpha', 'Not added'],
    ])
    const filter = w.get('[data-project-skill-filter]')
    await filter.setValue('a')
    expect(rows(w, '[data-project-skill-row]').map((r) => r[0])).toEqual(['alpha', 'beta'])
    await filter.setValue('alp')
    expect(w.text()).toContain(i18n.global.t('ai.project.filterEnterHint'))
    await filter.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(rows(w, '[data-project-skill-row]')).toEqual([['alpha', 'Added']])
    await filter.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(rows(w, '[data-project-skill-row]')).toEqual([['alpha', 'Not added']])
    expect(be.argsOf('ai_skills_deploy')).toEqual([{ skillName: 'alpha', projectWorkspace: '/p/one' }])
    expect(be.argsOf('ai_skills_undeploy')).toEqual([{ skillName: 'alpha', projectWorkspace: '/p/one' }])
  })

  it('switches an agent starting from the stored document, not the panel copy', async () => {
    const { be, setStored } = projectBackend()
    const w = mount(ProjectAiPanel, { props: { workspacePath: '/p/one' }, ...plugins })
    await flushPromises()
    expect(w.findAll('[data-project-agent]').map((c) => [c.attributes('data-project-agent'), (c.element as HTMLInputElement).checked])).toEqual([
      ['cursor', true],
      ['codex', false],
    ])
    setStored([])
    await w.get('[data-project-agent="codex"]').trigger('click')
    await flushPromises()
    expect(be.argsOf('ai_project_ai_set_enabled_agents')).toEqual([{ workspacePath: '/p/one', enabledAgentIds: ['codex'] }])
    expect((w.get('[data-project-agent="cursor"]').element as HTMLInputElement).checked).toBe(false)
    expect(be.argsOf('ai_project_deployments')).toHaveLength(2)
    expect(be.argsOf('ai_project_ai_dirs')).toHaveLength(2)
  })

  it('shows every row as not added, without a message, when the deployments cannot be read', async () => {
    projectBackend({ ai_project_deployments: () => fail('boom'), ai_project_ai_dirs: () => ok([{ name: '.cursor', path: '/p/one/.cursor' }]) })
    const w = mount(ProjectAiPanel, { props: { workspacePath: '/p/one' }, ...plugins })
    await flushPromises()
    expect(rows(w, '[data-project-mcp-row]').map((r) => r[1])).toEqual(['Not added', 'Not added'])
    expect(w.find('[data-ai-error]').exists()).toBe(false)
    expect(w.get('[data-project-dir=".cursor"]').attributes('title')).toBe('/p/one/.cursor')
  })
})
