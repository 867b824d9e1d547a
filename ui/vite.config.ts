import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// QFD_UI_OUT_DIR lets the C++ build put the output beside its own files (build/ui-dist, build-run/ui-dist).
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: process.env.QFD_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    // Component tests mount whole views; on a loaded machine the default 5 s per test is too short.
    testTimeout: 20000,
  },
})
