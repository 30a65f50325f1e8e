import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  test: {
    include: ['ui/**/*.test.ts'],
    environment: 'node',
    testTimeout: 20000,
  },
})
