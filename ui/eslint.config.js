// ESLint for the front end: JavaScript, TypeScript and Vue rules, the message-catalog checks of vue-i18n
// (every literal key exists, no key is defined twice in a language), the layers of src/ (eslint/layers.js)
// with command names only in src/ipc, and Prettier's settings win on layout.
import js from '@eslint/js'
import vueI18n from '@intlify/eslint-plugin-vue-i18n'
import prettier from 'eslint-config-prettier'
import vue from 'eslint-plugin-vue'
import * as jsoncParser from 'jsonc-eslint-parser'
import tseslint from 'typescript-eslint'
import vueParser from 'vue-eslint-parser'
import layers from './eslint/layers.js'

export default [
  { ignores: ['dist/**', 'node_modules/**', 'public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  ...vueI18n.configs.recommended,
  {
    files: ['**/*.vue'],
    languageOptions: { parser: vueParser, parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'], sourceType: 'module' } },
  },
  {
    settings: {
      'vue-i18n': {
        localeDir: { pattern: './src/i18n/sections/*/*.json', localePattern: /^.*\/(?<locale>[A-Za-z]+(?:-[A-Z]+)?)(?:\.[a-z]+)?\.json$/, localeKey: 'path' },
        messageSyntaxVersion: '^11.0.0',
      },
    },
    rules: {
      '@intlify/vue-i18n/no-missing-keys': 'error',
      '@intlify/vue-i18n/no-raw-text': 'off',
      '@intlify/vue-i18n/no-v-html': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'vue/multi-word-component-names': 'off',
      // TypeScript knows the names of the page and of the DOM.
      'no-undef': 'off',
    },
  },
  {
    files: ['src/**/*.{ts,vue,js,mjs}'],
    plugins: { layers },
    rules: { 'layers/upward-import': 'error' },
  },
  {
    // A command or host-request name is written only in src/ipc: everything else calls its typed wrappers.
    files: ['src/**/*.{ts,vue,js,mjs}'],
    ignores: ['src/ipc/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '(^|/)ipc/client$',
              importNames: ['call', 'callRaw', 'shellRequest'],
              message: 'call the typed wrapper in src/ipc (add one there when it is missing)',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['src/i18n/sections/**/*.json'],
    languageOptions: { parser: jsoncParser },
    rules: { '@intlify/vue-i18n/no-duplicate-keys-in-locale': 'error' },
  },
  prettier,
]
