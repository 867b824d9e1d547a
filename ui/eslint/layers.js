// The layers of ui/src and the lint rule that holds them (docs/architecture.md says why they are so).
//
// Each folder below src/ is listed once, lowest first, and imports only itself and the folders listed
// before it: so an upward import is refused and no two folders can import each other. The files directly
// in explorer/, components/ and views/ form a folder of their own ("explorer" and so on), as each of their
// subfolders does; a file directly in src/ is its own entry, named without its extension. A folder or file
// that is in no entry is refused too, so that a new one is given its place here.
//
// Tests keep the rules of their folder and may also import testing/, which nothing else imports.
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const LAYERS = [
  {
    name: 'base',
    folders: ['utils', 'ipc/transports', 'ipc', 'testing', 'platform', 'theme', 'styles', 'i18n', 'boot'],
  },
  {
    name: 'shared',
    folders: ['composables', 'components', 'components/layout', 'shortcuts', 'components/hosts', 'stores'],
  },
  {
    name: 'features',
    folders: [
      'help',
      'voice',
      'ai',
      'taskCenter',
      'explorer/viewState',
      'explorer/selection',
      'explorer/locations',
      'explorer/search',
      'explorer/icons',
      'explorer/guide',
      'explorer/commands',
      'explorer/dnd',
      'explorer/tabs',
      'explorer/contextMenu',
      'explorer/list',
      'explorer/tree',
      'explorer/panes',
      'explorer/toolbar',
      'explorer',
      'knowledge',
      'palette',
      'views',
      'views/about',
      'views/health',
      'views/discovery',
      'views/settings',
      'views/navigator',
      'views/toolRuntime',
      'views/providers',
      'views/extensions',
      'views/knowledge',
      'views/ai',
      'views/help',
      'views/projects',
      'views/workGroups',
    ],
  },
  {
    name: 'app',
    folders: ['shell', 'router', 'App', 'bootstrap', 'main', 'env.d'],
  },
]

export const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src')
const TESTING = 'testing'

const ORDER = LAYERS.flatMap((layer) => layer.folders.map((folder) => ({ folder, layer: layer.name })))
const RANK = new Map(ORDER.map((entry, i) => [entry.folder, i]))
const LAYER_OF = new Map(ORDER.map((entry) => [entry.folder, entry.layer]))

// The entry of a path below src/ (without its extension, a test without ".test"), or null.
export function entryOf(relative) {
  const bare = relative
    .split(path.sep)
    .join('/')
    .replace(/(\.test)?\.(ts|vue|js|mjs|css)$/, '')
  let best = null
  for (const folder of RANK.keys()) {
    if ((bare === folder || bare.startsWith(folder + '/')) && (!best || folder.length > best.length)) best = folder
  }
  return best
}

const isTest = (file) => /\.test\.(ts|js|mjs)$/.test(file)
const inSrc = (file) => !path.relative(SRC, file).startsWith('..') && !path.isAbsolute(path.relative(SRC, file))

const upwardImport = {
  meta: {
    type: 'problem',
    docs: { description: 'a folder of ui/src imports only itself and the folders listed before it in eslint/layers.js' },
    schema: [],
    messages: {
      upward:
        "'{{spec}}' reaches up from {{from}} ({{fromLayer}}) to {{to}} ({{toLayer}}); a folder imports only from the folders listed before it in eslint/layers.js",
      testing: "'{{spec}}': testing/ is for tests only",
      unplaced: '{{what}} is in no entry of eslint/layers.js; give it its place there',
    },
  },
  create(context) {
    const file = context.filename
    if (!inSrc(file)) return {}
    const from = entryOf(path.relative(SRC, file))
    const check = (node, spec) => {
      if (typeof spec !== 'string' || !(spec.startsWith('./') || spec.startsWith('../'))) return
      const target = path.resolve(path.dirname(file), spec)
      if (!inSrc(target)) return
      const to = entryOf(path.relative(SRC, target))
      if (!to) return context.report({ node, messageId: 'unplaced', data: { what: `'${spec}'` } })
      if (!from || to === from) return
      if (to === TESTING) {
        if (!isTest(file)) context.report({ node, messageId: 'testing', data: { spec } })
        return
      }
      if (RANK.get(to) > RANK.get(from))
        context.report({ node, messageId: 'upward', data: { spec, from, to, fromLayer: LAYER_OF.get(from), toLayer: LAYER_OF.get(to) } })
    }
    const source = (node) => node.source && check(node.source, node.source.value)
    return {
      Program(node) {
        if (!from) context.report({ node, messageId: 'unplaced', data: { what: path.relative(SRC, file) } })
      },
      ImportDeclaration: source,
      ExportNamedDeclaration: source,
      ExportAllDeclaration: source,
      ImportExpression(node) {
        if (node.source.type === 'Literal') check(node.source, node.source.value)
      },
      // vi.mock('../x') and vi.importActual('../x') name a module as an import does.
      CallExpression(node) {
        const callee = node.callee
        const arg = node.arguments[0]
        if (callee.type !== 'MemberExpression' || callee.object.type !== 'Identifier' || callee.object.name !== 'vi') return
        if (!['mock', 'doMock', 'importActual'].includes(callee.property.name)) return
        if (arg && arg.type === 'Literal') check(arg, arg.value)
      },
    }
  },
}

export default { rules: { 'upward-import': upwardImport } }
