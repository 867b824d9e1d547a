// The AI page in chromium over qfd-bridge, with every file it writes inside the session's private home:
// a compatible provider is added (its key masked on the page, protected in the file, never on the console),
// a custom agent target is added and switched on, an MCP entry is made from its server text and deployed
// into the agent's MCP file and into a project workspace, a skill folder is imported and linked into the
// agent's skills folder, and the agent's own MCP servers are harvested into the catalog; the projects page
// then deploys and removes them for the project through its AI panel.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { WAIT_MS, artifactPath, catalog, ipc, openShell, startSession } from './harness.mjs'

const en = catalog('en')
const API_KEY = 'sk-e2e-do-not-print-0042'

let session
let home
let work

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qfd-ai-'))
  fs.mkdirSync(path.join(work, 'review-skill'))
  fs.writeFileSync(path.join(work, 'review-skill', 'SKILL.md'), '---\nname: review-skill\n---\nReview the change.\n')
  session = await startSession()
  home = path.dirname(path.dirname(session.configDir))
  // The agent already holds one MCP server of its own, for the harvest.
  fs.mkdirSync(path.join(home, '.e2e-agent'), { recursive: true })
  fs.writeFileSync(
    path.join(home, '.e2e-agent', 'mcp.json'),
    JSON.stringify(
      {
        mcpServers: { github: { command: 'npx', args: ['-y', 'github-mcp'] } },
      },
      null,
      2,
    ),
  )
})
after(async () => {
  await session?.close()
  fs.rmSync(work, { recursive: true, force: true })
})

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'))

async function waitFor(check, what) {
  const deadline = Date.now() + WAIT_MS
  for (;;) {
    try {
      const value = check()
      if (value) return value
    } catch {
      // not there yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 25))
  }
}

async function section(page, id) {
  await page.click(`.qfd-ai__nav [data-section="${id}"]`)
  await page.waitForSelector(`[data-ai-panel="${id}"]`)
}

// Waits for a success notice with this text.
async function notice(page, text) {
  await page.waitForFunction((want) => [...document.querySelectorAll('#qfd-toast-host .qfd-toast-text')].some((e) => e.textContent.trim() === want), text)
}

async function shoot(page, name) {
  await page.mouse.move(0, 0)
  await page.screenshot({ path: artifactPath(name), fullPage: true })
}

test('the AI page adds a provider, deploys an MCP server and a skill, and harvests the agent', async () => {
  const { page, errors } = await openShell(session)
  const consoleText = []
  page.on('console', (m) => consoleText.push(m.text()))
  await page.setViewportSize({ width: 1360, height: 900 })
  const workspace = await ipc(page, 'projects_workspace_create', {
    displayName: 'Demo Project',
  })
  assert.ok(workspace.ok, JSON.stringify(workspace))
  const wsPath = workspace.value.path

  await page.click('#qfd-sidenav [data-nav-id="ai"]')
  await page.waitForSelector('[data-testid="ai-page"]')
  await page.waitForFunction(
    (text) => document.querySelector('[data-ai-status]')?.textContent?.trim() === text,
    en.ai.shellStatus.replace('{version}', '9').replace('{layer}', 'ai-addon'),
  )
  await page.click('[data-hint-entry="ai"] .qfd-hint-dismiss')
  assert.deepEqual(await page.$$eval('.qfd-ai__nav [data-section]', (els) => els.map((e) => e.getAttribute('data-section'))), [
    'providers',
    'agents',
    'mcp',
    'skills',
    'harness',
  ])

  // Providers: a new compatible service; the key field is masked and the file holds the key protected.
  await page.waitForSelector('[data-provider="openai"]')
  await shoot(page, 'ai-providers.png')
  await page.click('[data-providers-add]')
  assert.equal(await page.inputValue('[data-provider-editor] [data-field="baseUrl"]'), 'https://')
  await page.fill('[data-provider-editor] [data-field="name"]', 'Local LLM')
  await page.fill('[data-provider-editor] [data-field="baseUrl"]', 'http://127.0.0.1:11434/v1')
  await page.fill('[data-provider-editor] [data-field="apiKey"]', API_KEY)
  await page.fill('[data-provider-editor] [data-field="model"]', 'llama3')
  await page.click('[data-provider-save-compatible]')
  await page.waitForSelector('[data-provider="local-llm"].selected')
  assert.equal(await page.getAttribute('[data-provider-editor] [data-field="apiKey"]', 'type'), 'password')
  const configFile = path.join(session.configDir, 'ai-config.json')
  const stored = readJson(configFile).aiProviders.find((p) => p.id === 'local-llm')
  assert.equal(stored.baseUrl, 'http://127.0.0.1:11434/v1')
  assert.ok(stored.apiKey && stored.apiKey !== API_KEY, 'the key is stored protected')
  assert.ok(!fs.readFileSync(configFile, 'utf8').includes(API_KEY))

  // Agent targets: a custom target whose folders live in the private home, switched on.
  await section(page, 'agents')
  await page.click('[data-agents-add]')
  const add = '[data-agents-add-form]'
  await page.fill(`${add} [data-field="displayName"]`, 'E2E Agent')
  await page.fill(`${add} [data-field="id"]`, 'e2e-agent')
  await page.fill(`${add} [data-field="globalSkillsDir"]`, '~/.e2e-agent/skills')
  await page.fill(`${add} [data-field="projectSkillsDir"]`, '.e2e-agent/skills')
  await page.fill(`${add} [data-field="globalMcpPath"]`, '~/.e2e-agent/mcp.json')
  await page.fill(`${add} [data-field="projectMcpPath"]`, '.e2e-agent/mcp.json')
  await page.click('[data-agents-create]')
  await page.waitForSelector('[data-agent="e2e-agent"].selected')
  await page.click('[data-agent="e2e-agent"] [data-agent-enable]')
  await page.waitForFunction(() => document.querySelector('[data-agent="e2e-agent"] [data-agent-enable]')?.checked === true)
  await page.click('[data-agent="e2e-agent"] [data-agent-default]')
  await page.waitForFunction(
    (on) => document.querySelector('[data-agent="e2e-agent"] [data-agent-default]')?.textContent?.trim() === on,
    en.ai.agents.defaultInProjectsOn,
  )
  const agent = readJson(configFile).agentTargets.find((t) => t.id === 'e2e-agent')
  assert.equal(agent.enabled, true)
  assert.equal(agent.kind, 'custom')
  const usedPath = (slot) => page.textContent(`[data-agent-editor] [data-used-path="${slot}"]`).then((t) => t.trim())
  assert.equal(await usedPath('globalMcpPath'), en.ai.agents.usedPath.replace('{path}', path.join(home, '.e2e-agent', 'mcp.json')))
  await shoot(page, 'ai-agents.png')
  // OpenCode keeps "~/.config/opencode/…", which is read in $XDG_CONFIG_HOME (here not ~/.config): the
  // editor says so.
  await page.click('[data-agents-show-all]')
  await page.click('[data-agent="opencode"]')
  await page.waitForSelector('[data-agent="opencode"].selected')
  assert.equal(await page.inputValue('[data-agent-editor] [data-field="globalMcpPath"]'), '~/.config/opencode/opencode.json')
  const xdg = path.join(home, 'config')
  assert.notEqual(xdg, path.join(home, '.config'))
  assert.equal(await usedPath('globalMcpPath'), en.ai.agents.usedPath.replace('{path}', path.join(xdg, 'opencode', 'opencode.json')))
  assert.equal(await usedPath('globalSkillsDir'), en.ai.agents.usedPath.replace('{path}', path.join(xdg, 'opencode', 'skills')))
  await shoot(page, 'ai-agents-used-paths.png')
  await page.click('[data-agents-show-all]')
  await page.click('[data-agent="e2e-agent"]')
  await page.waitForSelector('[data-agent="e2e-agent"].selected')

  // MCP: the server text suggests the id; saved, deployed globally and into the workspace.
  await section(page, 'mcp')
  await page.click('[data-mcp-new]')
  await page.fill('[data-mcp-editor] [data-field="json"]', '{\n  "command": "npx",\n  "args": ["-y", "e2e-server"]\n}')
  assert.equal(await page.inputValue('[data-mcp-editor] [data-field="id"]'), 'e2e-server')
  assert.equal(await page.inputValue('[data-mcp-editor] [data-field="name"]'), 'npx')
  await page.fill('[data-mcp-editor] [data-field="name"]', 'E2E Server')
  await page.click('[data-mcp-save]')
  await page.waitForSelector('[data-mcp-entry="e2e-server"].selected')
  await page.click('[data-mcp-deploy-global]')
  const globalMcp = path.join(home, '.e2e-agent', 'mcp.json')
  const deployed = await waitFor(() => readJson(globalMcp).mcpServers['qfd__e2e-server'], 'the global MCP entry')
  assert.deepEqual(deployed, { command: 'npx', args: ['-y', 'e2e-server'] })
  assert.ok(readJson(globalMcp).mcpServers.github, "the agent's own server stays")
  // The notice names the file it merged into.
  await notice(page, `${en.ai.mcp.noticeDeployed.split(' | ')[0].replace('{count}', '1').replace('{skipped}', '0')} · ${globalMcp}`)
  await page.selectOption('[data-mcp-project]', wsPath)
  await page.click('[data-mcp-add-project]')
  const projectMcp = path.join(wsPath, '.e2e-agent', 'mcp.json')
  await waitFor(() => readJson(projectMcp).mcpServers['qfd__e2e-server'], 'the project MCP entry')
  await shoot(page, 'ai-mcp.png')

  // Harvest: the agent's github server is offered and imported; the deployed copy is not offered.
  await page.click('[data-mcp-tools]')
  await page.click('[data-harvest-scan]')
  await page.waitForSelector('[data-candidate="github"]')
  assert.equal(await page.$('[data-candidate^="qfd"]'), null)
  await shoot(page, 'ai-mcp-harvest.png')
  await page.click('[data-harvest-import]')
  await page.waitForSelector('[data-mcp-entry="github"]')
  await page.waitForSelector('[data-candidate="github"][data-reason="existing-id"]')
  assert.ok(readJson(configFile).mcpCatalog.some((e) => e.id === 'github'))

  // Skills: a folder imported into the library and linked into the agent's skills folder.
  await section(page, 'skills')
  await page.click('[data-skills-tools]')
  await page.click('[data-skills-source="folder"]')
  await page.fill('[data-skills-import-source]', path.join(work, 'review-skill'))
  await page.click('[data-skills-import]')
  await page.waitForSelector('[data-skill="review-skill"].selected')
  await notice(page, en.ai.skills.noticeImported)
  const library = path.join(session.configDir, '.agents', 'skills', 'review-skill')
  assert.ok(fs.existsSync(path.join(library, 'SKILL.md')))
  await page.click('[data-skill-deploy-global]')
  const link = path.join(home, '.e2e-agent', 'skills', 'review-skill')
  await waitFor(() => fs.lstatSync(link).isSymbolicLink(), 'the skill link')
  await notice(page, `${en.ai.skills.noticeDeployed.split(' | ')[0].replace('{count}', '1').replace('{skipped}', '0')} · E2E Agent`)
  assert.equal(fs.realpathSync(link), fs.realpathSync(library))
  await page.click('[data-skills-tab="settings"]')
  await shoot(page, 'ai-skills.png')

  // Harness: a blank path keeps the button off; the workspace gets its agent files.
  await section(page, 'harness')
  await page.fill('[data-harness-path]', '   ')
  assert.equal(await page.isDisabled('[data-harness-init]'), true)
  await page.fill('[data-harness-path]', wsPath)
  await page.click('[data-harness-init]')
  await waitFor(() => fs.existsSync(path.join(wsPath, 'AGENTS.md')), 'AGENTS.md')
  await page.waitForFunction(
    (prefix) => [...document.querySelectorAll('#qfd-toast-host .qfd-toast-text')].some((e) => e.textContent.startsWith(prefix)),
    en.ai.harness.noticeDone.split('{written}')[0],
  )
  await shoot(page, 'ai-harness.png')

  // The projects page shows the project's AI panel: the MCP entry deployed above is marked as added there;
  // the skill is added to the project from the panel and its MCP entry removed again, both on disk.
  await page.goto(`${session.origin}/projects?slug=${encodeURIComponent(workspace.value.project.slug)}`)
  const panel = '[data-project-ai-slot] [data-project-ai-panel]'
  await page.waitForSelector(`${panel} [data-project-mcp-row="e2e-server"] input:checked`)
  await page.click(`${panel} [data-project-skill-row="review-skill"] input`)
  const projectSkill = path.join(wsPath, '.e2e-agent', 'skills', 'review-skill')
  await waitFor(() => fs.existsSync(path.join(projectSkill, 'SKILL.md')), 'the project skill')
  await page.waitForSelector(`${panel} [data-project-skill-row="review-skill"] input:checked`)
  await page.click(`${panel} [data-project-mcp-row="e2e-server"] input`)
  await waitFor(() => !readJson(projectMcp).mcpServers?.['qfd__e2e-server'], 'the project MCP entry removed')
  await page.waitForSelector(`${panel} [data-project-mcp-row="e2e-server"] input:not(:checked)`)
  await shoot(page, 'ai-project-panel.png')

  // Removing the skill from the library takes its link in the agent's folder and its deployment in the
  // project with it; a folder of the user's own under that name in another agent's folder stays.
  const own = path.join(home, '.claude', 'skills', 'review-skill')
  fs.mkdirSync(own, { recursive: true })
  fs.writeFileSync(path.join(own, 'notes.md'), 'mine')
  await page.goto(`${session.origin}/ai`)
  await section(page, 'skills')
  await page.click('[data-skill="review-skill"]')
  await page.click('[data-skill-remove]')
  await page.waitForSelector('#qfd-confirm-dialog')
  assert.ok((await page.textContent('#qfd-confirm-dialog')).includes(en.ai.skills.confirmRemoveDeployed))
  await page.click('#qfd-confirm-dialog-ok')
  await page.waitForFunction(
    (prefix) => [...document.querySelectorAll('#qfd-toast-host .qfd-toast-text')].some((e) => e.textContent.startsWith(prefix)),
    en.ai.skills.noticeRemovedDeployed.split(' | ')[1].replace('{count}', '2'),
  )
  await waitFor(() => !fs.existsSync(library), 'the library folder removed')
  for (const gone of [link, projectSkill]) assert.throws(() => fs.lstatSync(gone), { code: 'ENOENT' }, gone)
  assert.equal(fs.readFileSync(path.join(own, 'notes.md'), 'utf8'), 'mine')
  assert.ok(fs.existsSync(path.join(work, 'review-skill', 'SKILL.md')), 'the imported source stays')
  await shoot(page, 'ai-skill-removed.png')

  assert.ok(!consoleText.some((line) => line.includes(API_KEY)), 'the API key never reaches the console')
  assert.deepEqual(errors, [])
})
