import { defineConfig } from 'vitest/config'

// The real program under Xvfb: one file at a time, generous time-outs.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
})
