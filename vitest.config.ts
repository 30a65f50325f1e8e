import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  // The pages' own files (the header's logo), served as the built program serves them.
  publicDir: 'ui/public',
  test: {
    include: ['ui/**/*.test.ts'],
    environment: 'node',
    testTimeout: 20000,
  },
})
