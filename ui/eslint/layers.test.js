// @vitest-environment node
import path from 'node:path'
import { RuleTester } from 'eslint'
import tseslint from 'typescript-eslint'
import { describe, expect, it } from 'vitest'
import layers, { entryOf, LAYERS, SRC } from './layers.js'

RuleTester.describe = describe
RuleTester.it = it
const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: 'module' } })
const at = (file) => path.join(SRC, file)

describe('layers', () => {
  it('lists every folder once', () => {
    const folders = LAYERS.flatMap((l) => l.folders)
    expect(new Set(folders).size).toBe(folders.length)
  })

  it('finds the entry of a file by its longest folder', () => {
    expect(entryOf('explorer/list/rows.ts')).toBe('explorer/list')
    expect(entryOf('explorer/statusReport.ts')).toBe('explorer')
    expect(entryOf('ipc/transports/bridge.ts')).toBe('ipc/transports')
    expect(entryOf('router.test.ts')).toBe('router')
    expect(entryOf('nowhere/x.ts')).toBeNull()
  })

  tester.run('upward-import', layers.rules['upward-import'], {
    valid: [
      { filename: at('stores/settingsCache.ts'), code: "import { call } from '../ipc/client'" },
      { filename: at('explorer/list/rows.ts'), code: "import { viewState } from '../viewState'" },
      { filename: at('explorer/list/rows.ts'), code: "import { x } from './metrics'" },
      { filename: at('shell/reveal.ts'), code: "const v = () => import('../views/about/AboutView.vue')" },
      { filename: at('stores/stores.test.ts'), code: "import { fakeTransport } from '../testing/fakeTransport'" },
      { filename: at('ipc/client.ts'), code: "import { ref } from 'vue'" },
    ],
    invalid: [
      { filename: at('ipc/settings.ts'), code: "import { x } from '../stores/settingsCache'", errors: [{ messageId: 'upward' }] },
      { filename: at('explorer/tabs/model.ts'), code: "export { y } from '../toolbar/wiring'", errors: [{ messageId: 'upward' }] },
      { filename: at('components/hosts/toasts.ts'), code: "const s = import('../../shell/AppShell.vue')", errors: [{ messageId: 'upward' }] },
      { filename: at('voice/client.test.ts'), code: "vi.mock('../palette/sources')", errors: [{ messageId: 'upward' }] },
      { filename: at('stores/settingsCache.ts'), code: "import { fakeTransport } from '../testing/fakeTransport'", errors: [{ messageId: 'testing' }] },
      { filename: at('stores/settingsCache.ts'), code: "import { x } from '../nowhere/x'", errors: [{ messageId: 'unplaced' }] },
      { filename: at('nowhere/x.ts'), code: 'export const x = 1', errors: [{ messageId: 'unplaced' }] },
    ],
  })
})
