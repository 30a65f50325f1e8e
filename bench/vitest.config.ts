import { defineConfig } from 'vitest/config'

// Page-side benchmarks: each prints its figures. Run: npx vitest run --config bench/vitest.config.ts
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 120000,
  },
})
