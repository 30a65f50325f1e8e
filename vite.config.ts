import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'

const require = createRequire(import.meta.url)

// The five Tajawal faces ship as TTF in this package; copied to /fonts under fixed names.
const FONT_FACES: Array<[string, string]> = [
  ['Tajawal-Light.ttf', '300Light/Tajawal_300Light.ttf'],
  ['Tajawal-Regular.ttf', '400Regular/Tajawal_400Regular.ttf'],
  ['Tajawal-Medium.ttf', '500Medium/Tajawal_500Medium.ttf'],
  ['Tajawal-Bold.ttf', '700Bold/Tajawal_700Bold.ttf'],
  ['Tajawal-ExtraBold.ttf', '800ExtraBold/Tajawal_800ExtraBold.ttf'],
]

function tajawal_fonts(): Plugin {
  const root = dirname(require.resolve('@expo-google-fonts/tajawal/package.json'))
  return {
    name: 'tajawal-fonts',
    generateBundle() {
      for (const [name, source] of FONT_FACES) {
        this.emitFile({ type: 'asset', fileName: `fonts/${name}`, source: readFileSync(join(root, source)) })
      }
    },
  }
}

export default defineConfig({
  root: 'ui',
  publicDir: 'public',
  base: '/',
  plugins: [vue(), tajawal_fonts()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
})
