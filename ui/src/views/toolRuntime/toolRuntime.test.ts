import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { answerConfirm, confirmState } from '../../components/hosts/dialogs'
import { selection } from '../../explorer/selection/model'
import { toasts } from '../../components/hosts/toasts'
import { i18n } from '../../i18n'
import { setTransportForTests, type EventHandler, type IpcResult, type Transport } from '../../ipc/client'
import { callToolRuntimeCapability, isDestructiveBlockedError, loadToolRuntimeManagedState, parseCapabilityList, parseToolList } from '../../ipc/toolRuntime'
import CapabilityForm from './CapabilityForm.vue'
import ToolRuntimeView from './ToolRuntimeView.vue'
import { gatewayWait, initialArguments, numberInput, usesJsonMode } from './toolRuntimeModel'

const WAIT = { ...gatewayWait }
afterEach(() => {
  setTransportForTests(null)
  selection.selectedPaths = []
  Object.assign(gatewayWait, WAIT)
  toasts.splice(0)
})

type Handler = (args: Record<string, unknown>) => IpcResult<unknown> | Promise<IpcResult<unknown>>

function transport(handlers: Record<string, Handler>) {
  const listeners = new Set<EventHandler>()
  const calls: { cmd: string; args: Record<string, unknown> }[] = []
  const t: Transport = {
    kind: 'test',
    async invoke(cmd, args) {
      calls.push({ cmd, args: args as Record<string, unknown> })
      const h = handlers[cmd]
      return h ? h(args as Record<string, unknown>) : { ok: false, error: `Command ${cmd} not found` }
    },
    shell: async () => ({ ok: true, value: null }),
    onEvent(h) {
      listeners.add(h)
      return () => listeners.delete(h)
    },
  }
  setTransportForTests(t)
  return { calls, emit: (name: string, payload: unknown) => [...listeners].forEach((l) => l(name, payload)) }
}

const ok = (value: unknown) => ({ ok: true as const, value })
const fail = (error: string) => ({ ok: false as const, error })

describe('tool-runtime client', () => {
  it('keeps list entries with a text id and fills the defaults', () => {
    expect(parseToolList({ tools: [{ id: 'a' }, { id: '' }, 'x', { name: 'no id' }, { id: 'b', kind: 3, name: 'B', status: 'ready' }] })).toEqual([
      { id: 'a', name: 'a', kind: 'unknown', description: '', status: '' },
      { id: 'b', name: 'B', kind: 'unknown', description: '', status: 'ready' },
    ])
    expect(parseToolList({ other: [] })).toEqual([])
    expect(parseCapabilityList({ capabilities: [{ name: 'by-name' }, { capabilityId: 'c', risk: 'read', inputSchema: [] }, {}] })).toEqual([
      { capabilityId: 'by-name', name: 'by-name', description: '', risk: 'write', inputSchema: null },
      { capabilityId: 'c', name: 'c', description: '', risk: 'read', inputSchema: null },
    ])
  })

  it.each([
    ['mcp tool error: permission_denied: destructive work', false],
    ['mcp tool error: destructive_blocked: confirm', true],
    ['mcp tool error: {"errorType":"destructive_blocked","error":"no"}', true],
    ['failed {"errorType":"permission_denied"} destructive', false],
    ['这是破坏性操作', true],
    ['plain failure', false],
  ])('classifies %s as destructive-blocked: %s', (text, blocked) => {
    expect(isDestructiveBlockedError(text)).toBe(blocked)
  })

  it('sends arguments as an object and leaves undefined flags out', async () => {
    const fake = transport({ tool_runtime_call_capability: () => ok({}) })
    await callToolRuntimeCapability({ toolId: 't', capabilityId: 'c', execute: false })
    expect(fake.calls[0].args).toEqual({ toolId: 't', capabilityId: 'c', arguments: {}, execute: false })
  })

  it('reads the managed state and never throws', async () => {
    transport({ managed_dependency_list: () => ok([{ id: 'x' }, { id: 'y', packId: 'zolt.tool-runtime', mode: 'managed', baseUrl: 'http://127.0.0.1:9' }]) })
    expect(await loadToolRuntimeManagedState()).toEqual({ managed: true, baseUrl: 'http://127.0.0.1:9' })
    transport({ managed_dependency_list: () => ok([{ id: 'other' }]) })
    expect(await loadToolRuntimeManagedState()).toEqual({ managed: false, baseUrl: '' })
    transport({ managed_dependency_list: () => fail('boom') })
    expect(await loadToolRuntimeManagedState()).toEqual({ managed: false, baseUrl: '' })
  })
})

describe('tool-runtime model', () => {
  it('fills path and paths from the selection, then defaults', () => {
    const schema = { properties: { path: { type: 'string' }, paths: { type: 'array' }, n: { type: 'integer', default: 3 }, path2: { default: 'd' } } }
    expect(initialArguments(schema, [])).toEqual({ n: 3, path2: 'd' })
    expect(initialArguments(schema, ['/a', '/b'])).toEqual({ path: '/a', paths: ['/a', '/b'], n: 3, path2: 'd' })
  })

  it.each([
    ['', true, undefined],
    ['  ', false, undefined],
    ['12abc', true, 12],
    ['1.5', false, 1.5],
    ['abc', true, 'abc'],
  ])('number input %j (integer %s) gives %j', (text, integer, expected) => {
    expect(numberInput(text, integer)).toEqual(expected)
  })

  it('edits schemas without properties or with a structured property as JSON', () => {
    expect(usesJsonMode(null)).toBe(true)
    expect(usesJsonMode({ type: 'object' })).toBe(true)
    expect(usesJsonMode({ properties: { o: { type: 'object' } } })).toBe(true)
    expect(usesJsonMode({ properties: { e: { enum: ['a'] }, s: { type: ['string', 'null'] } } })).toBe(false)
    expect(usesJsonMode({ properties: {} })).toBe(false)
  })
})

describe('CapabilityForm', () => {
  const emitted = (w: ReturnType<typeof mount>) => (w.emitted('update:modelValue') ?? []).map((e) => e[0])

  it('edits an object-typed property as JSON and refuses an array', async () => {
    const w = mount(CapabilityForm, { props: { schema: { properties: { o: { type: 'object' } } }, modelValue: { o: { a: 1 } } }, global: { plugins: [i18n] } })
    const area = w.find('[data-capability-json]')
    expect((area.element as HTMLTextAreaElement).value).toBe('{\n  "o": {\n    "a": 1\n  }\n}')
    await area.setValue('[1, 2]')
    expect(w.find('[data-capability-json-invalid]').text()).toBe('Invalid JSON')
    expect(emitted(w)).toEqual([])
    await area.setValue('{"o": 2}')
    expect(emitted(w)).toEqual([{ o: 2 }])
  })

  it('fills defaults and booleans, and number fields remove, parse or keep the text', async () => {
    const schema = {
      properties: { n: { type: 'integer', title: 'Count' }, flag: { type: 'boolean' }, mode: { enum: [1, 'two'], default: 1 } },
      required: ['n'],
    }
    const w = mount(CapabilityForm, { props: { schema, modelValue: { n: 4 } }, global: { plugins: [i18n] } })
    expect(emitted(w)).toEqual([{ n: 4, flag: false, mode: 1 }])
    expect(w.find('[data-field="n"] label').text()).toBe('Count*')
    const number = w.find('[data-field="n"] input')
    await number.setValue('')
    await number.setValue('12abc')
    await number.setValue('abc')
    expect(emitted(w).slice(1)).toEqual([{}, { n: 12 }, { n: 'abc' }])
    await w.find('[data-field="mode"] select').setValue('two')
    expect(emitted(w).at(-1)).toEqual({ n: 4, mode: 'two' })
    const w2 = mount(CapabilityForm, { props: { schema: { properties: {} }, modelValue: {} }, global: { plugins: [i18n] } })
    expect(w2.text()).toBe('This capability takes no arguments')
  })
})

const TOOLS = { tools: [{ id: 'files', name: 'Files', kind: 'filesystem', description: 'File tools' }] }
const CAPS = {
  capabilities: [
    { capabilityId: 'stat', name: 'Details', risk: 'read', inputSchema: { properties: { path: { type: 'string' } } } },
    { capabilityId: 'write_text', name: 'Write', risk: 'write', inputSchema: { properties: { path: { type: 'string' } } } },
    { capabilityId: 'delete', name: 'Delete', risk: 'destructive', inputSchema: { properties: { path: { type: 'string' } } } },
  ],
}

async function mountView(handlers: Record<string, Handler>, path = '/extensions/tool-runtime') {
  const fake = transport({
    managed_dependency_list: () => ok([]),
    tool_runtime_get_config: () => ok({ baseUrl: 'http://127.0.0.1:18778', preferAttach: true, autoStartSidecar: false }),
    tool_runtime_gateway_status: () => ok({ reachable: true, detail: 'ok', version: '1.0.0' }),
    tool_runtime_list_tools: () => ok(TOOLS),
    tool_runtime_list_capabilities: () => ok(CAPS),
    ...handlers,
  })
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/extensions/tool-runtime', component: { template: '<div/>' } }] })
  await router.push(path)
  const view = mount(ToolRuntimeView, { global: { plugins: [i18n, router] } })
  await flushPromises()
  return { view, fake, router }
}

async function pick(view: ReturnType<typeof mount>, capability: string) {
  await view.find('[data-tool="files"]').trigger('click')
  await flushPromises()
  await view.find(`[data-capability="${capability}"]`).trigger('click')
  await flushPromises()
}

const callsOf = (fake: { calls: { cmd: string; args: Record<string, unknown> }[] }) =>
  fake.calls.filter((c) => c.cmd === 'tool_runtime_call_capability').map((c) => ({ execute: c.args.execute, allow: c.args.allowDestructive }))

describe('ToolRuntimeView', () => {
  it('executes a read-only capability at once with the selected path', async () => {
    selection.selectedPaths = ['/home/u/a.txt', '/home/u/b.txt']
    const { view, fake } = await mountView({ tool_runtime_call_capability: () => ok({ size: 5 }) })
    expect(view.find('[data-tool-runtime-status]').text()).toContain('Gateway connected · v1.0.0')
    await pick(view, 'stat')
    expect(view.find('[data-tool-runtime-run]').text()).toBe('Execute')
    await view.find('[data-tool-runtime-run]').trigger('click')
    await flushPromises()
    expect(callsOf(fake)).toEqual([{ execute: true, allow: undefined }])
    expect(fake.calls.at(-1)?.args.arguments).toEqual({ path: '/home/u/a.txt' })
    expect(view.find('[data-tool-runtime-preview]').exists()).toBe(false)
    expect(view.find('[data-tool-runtime-result] pre').text()).toBe('{\n  "size": 5\n}')
  })

  it('previews a write, and asks before executing when the preview says destructive', async () => {
    const { view, fake } = await mountView({
      tool_runtime_call_capability: (a) => ok(a.execute ? { done: true } : { preview: true, risk: 'destructive' }),
    })
    await pick(view, 'write_text')
    await view.find('[data-tool-runtime-run]').trigger('click')
    await flushPromises()
    expect(view.find('[data-tool-runtime-preview]').text()).toContain('"risk": "destructive"')
    await view.find('[data-tool-runtime-confirm]').trigger('click')
    await flushPromises()
    expect(confirmState.request?.title).toBe('Confirm destructive action')
    expect(confirmState.request?.danger).toBe(true)
    answerConfirm(true)
    await flushPromises()
    expect(callsOf(fake)).toEqual([
      { execute: false, allow: undefined },
      { execute: true, allow: true },
    ])
    expect(view.find('[data-tool-runtime-confirm]').exists()).toBe(false)
  })

  it('a refused confirmation runs nothing', async () => {
    const { view, fake } = await mountView({ tool_runtime_call_capability: () => ok({ preview: true }) })
    await pick(view, 'delete')
    await view.find('[data-tool-runtime-run]').trigger('click')
    await flushPromises()
    await view.find('[data-tool-runtime-confirm]').trigger('click')
    await flushPromises()
    answerConfirm(false)
    await flushPromises()
    expect(callsOf(fake)).toEqual([{ execute: false, allow: undefined }])
  })

  it.each([
    ['mcp tool error: destructive_blocked: confirm', true],
    ['mcp tool error: permission_denied: destructive folder', false],
  ])('an execution failing with %s offers the dialog: %s', async (text, offered) => {
    const { view, fake } = await mountView({
      tool_runtime_call_capability: (a) => (!a.execute ? ok({ preview: true, risk: 'write' }) : a.allowDestructive ? ok({ done: 1 }) : fail(text)),
    })
    await pick(view, 'write_text')
    await view.find('[data-tool-runtime-run]').trigger('click')
    await flushPromises()
    await view.find('[data-tool-runtime-confirm]').trigger('click')
    await flushPromises()
    expect(!!confirmState.request).toBe(offered)
    if (offered) {
      answerConfirm(true)
      await flushPromises()
      expect(callsOf(fake).at(-1)).toEqual({ execute: true, allow: true })
      expect(view.find('[data-tool-runtime-result]').text()).toContain('"done": 1')
    } else {
      // The refusal in words; the gateway's own text under Details.
      expect(view.find('[data-tool-runtime-error] .qfd-backend-text').element.firstChild?.textContent).toBe('The tool reported an error.')
      expect(view.find('[data-tool-runtime-error] [data-backend-details] code').text()).toBe(text)
    }
  })

  it('shows the disabled pack in words and reloads only for its own dependency', async () => {
    let statusCalls = 0
    const { view, fake } = await mountView({
      tool_runtime_gateway_status: () => (++statusCalls, ok({ reachable: true, detail: 'ok', version: null })),
      tool_runtime_list_tools: () => fail('tool_runtime_disabled'),
    })
    expect(view.find('[data-tool-runtime-error]').text()).toBe('Tool Runtime pack is not enabled')
    fake.emit('managed-dependency:health-changed', 'zolt.knowledge')
    await flushPromises()
    expect(statusCalls).toBe(1)
    fake.emit('managed-dependency:health-changed', 'zolt.tool-runtime')
    await flushPromises()
    expect(statusCalls).toBe(2)
  })

  it('fixes the managed address, and a blank address is saved as the default', async () => {
    const managed = await mountView({ managed_dependency_list: () => ok([{ id: 'zolt.tool-runtime', mode: 'managed', baseUrl: 'http://127.0.0.1:18800' }]) })
    const field = managed.view.find('[data-tool-runtime-address]')
    expect((field.element as HTMLInputElement).value).toBe('http://127.0.0.1:18800')
    expect(field.attributes('disabled')).toBeDefined()
    expect(managed.view.find('[data-tool-runtime-managed]').exists()).toBe(true)

    const { view, fake } = await mountView({ tool_runtime_set_config: (a) => ok(a.config) })
    await view.find('[data-tool-runtime-address]').setValue('   ')
    await view.find('[data-tool-runtime-save]').trigger('click')
    await flushPromises()
    expect(fake.calls.find((c) => c.cmd === 'tool_runtime_set_config')?.args).toEqual({
      config: { baseUrl: 'http://127.0.0.1:18778', preferAttach: true, autoStartSidecar: false },
    })
  })

  it('a deep link to an unknown tool clears the query and selects nothing; a known one selects it', async () => {
    const unknown = await mountView({}, '/extensions/tool-runtime?tool=nope&capability=stat')
    await nextTick()
    expect(unknown.router.currentRoute.value.fullPath).toBe('/extensions/tool-runtime')
    expect(unknown.view.find('.trrow.selected').exists()).toBe(false)
    const known = await mountView({}, '/extensions/tool-runtime?tool=files&capability=delete')
    expect(known.view.find('[data-tool="files"]').classes()).toContain('selected')
    expect(known.view.find('[data-capability="delete"]').classes()).toContain('selected')
  })

  it('after starting the gateway asks again until it answers, then says it started', async () => {
    gatewayWait.pauseMs = 0
    let answering = false
    let asked = 0
    const { view } = await mountView({
      tool_runtime_gateway_status: () => {
        asked++
        const refused = "tool-runtime gateway request failed (Failed to connect to 127.0.0.1 port 18778 after 0 ms: Couldn't connect to server)"
        return ok(answering ? { reachable: true, detail: 'ok', version: '2.0.0' } : { reachable: false, detail: refused, version: null })
      },
      tool_runtime_ensure_gateway: () => ok({ pid: 4242, spawned: true, reachable: false, detail: 'spawned' }),
    })
    // The gateway's reason is said in words, not in the HTTP client's English.
    const reason = i18n.global.t('backend.because', { text: i18n.global.t('backend.toolRuntime.requestFailed'), reason: i18n.global.t('backend.net.refused') })
    expect(view.find('[data-tool-runtime-status]').text()).toContain(`Gateway unreachable: ${reason}`)
    expect(view.find('[data-tool-runtime-status]').text()).not.toContain("Couldn't connect")
    const before = asked
    await view.find('[data-tool-runtime-attach]').trigger('click')
    await vi.waitFor(() => expect(asked).toBeGreaterThan(before + 2), { timeout: 120000 })
    answering = true
    await vi.waitFor(() => expect(view.find('[data-tool-runtime-status]').text()).toContain('Gateway connected · v2.0.0'), { timeout: 120000 })
    await flushPromises()
    expect(toasts.map((t) => t.message)).toContain('Tools service started (pid 4242)')
    expect(view.find('[data-tool="files"]').exists()).toBe(true)
  })

  it('says so in words when a started gateway never answers', async () => {
    Object.assign(gatewayWait, { tries: 3, pauseMs: 0 })
    const { view } = await mountView({
      tool_runtime_gateway_status: () => ok({ reachable: false, detail: 'connection refused', version: null }),
      tool_runtime_ensure_gateway: () => ok({ pid: 7, spawned: true, reachable: false, detail: 'spawned' }),
    })
    await view.find('[data-tool-runtime-attach]').trigger('click')
    await vi.waitFor(() => expect(view.find('[data-tool-runtime-error]').exists()).toBe(true), { timeout: 120000 })
    expect(view.find('[data-tool-runtime-error]').text()).toBe(
      'The tools service was started (pid 7) but did not answer within 0 seconds. Check the gateway URL, then press Refresh.',
    )
    expect(toasts.map((t) => t.message)).not.toContain('Tools service started (pid 7)')
  })

  it('names the file a destructive call will change', async () => {
    selection.selectedPaths = ['/home/u/report.txt']
    const { view } = await mountView({ tool_runtime_call_capability: () => ok({ preview: true }) })
    await pick(view, 'delete')
    await view.find('[data-tool-runtime-run]').trigger('click')
    await flushPromises()
    await view.find('[data-tool-runtime-confirm]').trigger('click')
    await flushPromises()
    expect(confirmState.request?.message).toBe('“Delete” is marked destructive and will change: /home/u/report.txt. Confirm to execute it.')
    answerConfirm(false)
    await flushPromises()
  })
})
