/// <reference types="vite/client" />
// True only in the test build's page (vite.config.ts): automation entry points are compiled in.
declare const __QFD_TEST_HOOKS__: boolean
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
