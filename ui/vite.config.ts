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
    // Every wait is on a condition; the one cap (src/testing/waitCap.ts) is set for a machine loaded to
    // twice its cores, and so is a test's whole time.
    setupFiles: ['src/testing/waitCap.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
})
