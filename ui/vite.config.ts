import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { asciiScripts } from './build-plugins/asciiScripts.js'

// QFD_UI_OUT_DIR lets the C++ build put the output beside its own files (build/ui-dist, build-run/ui-dist).
// QFD_UI_TEST_HOOKS=1 (the test build's page) keeps the automation entry points that scripts drive the page
// with; in any other page __QFD_TEST_HOOKS__ is false and Vite drops them from the bundle.
export default defineConfig({
  plugins: [vue(), asciiScripts()],
  base: '/',
  esbuild: { charset: 'ascii' },
  define: {
    __QFD_TEST_HOOKS__: JSON.stringify(process.env.QFD_UI_TEST_HOOKS === '1'),
    // The page's components are all written with setup functions: Vue leaves out its options API, which
    // it would otherwise apply to every component it mounts.
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  build: {
    outDir: process.env.QFD_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // The interface texts of each language but English in one script of their own, fetched when the
        // language is chosen (src/i18n/index.ts).
        manualChunks(id) {
          const m = /\/src\/i18n\/sections\/[^/]+\/([^/.]+)(?:\.[^/]+)?\.json\?raw$/.exec(id)
          return m && m[1] !== 'en' ? `texts-${m[1]}` : undefined
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'eslint/**/*.test.js', 'build-plugins/**/*.test.js'],
    // Every wait is on a condition; the one cap (src/testing/waitCap.ts) is set for a machine loaded to
    // twice its cores, and so is a test's whole time.
    setupFiles: ['src/testing/waitCap.ts', 'src/i18n/allLanguagesForTests.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
})
