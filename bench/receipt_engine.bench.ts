// Render + raster of the test receipt inside the program's own WebKitGTK
// engine (test build, under Xvfb): prints the median per paper width.
// Run: npx vitest run --config bench/vitest.config.ts bench/receipt_engine.bench.ts
import { afterAll, beforeAll, it } from 'vitest'
import { App, Display } from '../e2e/harness'

let display: Display
let app: App

beforeAll(async () => {
  display = await Display.start()
  app = await App.launch(display)
}, 60000)

afterAll(async () => {
  await app?.close()
  await display?.stop()
})

it('render_receipt + receipt_to_escpos in the page engine', async () => {
  const figures = await app.run<Record<string, { median_ms: number; bytes: number }>>(`
    for (let i = 0; i < 200 && !window.__velmora_test__?.receipt; i++) await new Promise((r) => setTimeout(r, 50));
    const r = window.__velmora_test__.receipt;
    const out = {};
    for (const paper of ['80mm', '58mm']) {
      const times = [];
      let bytes = 0;
      for (let i = 0; i < 45; i++) {
        const start = performance.now();
        bytes = r.receipt_to_escpos(await r.render_receipt(r.sample_test_receipt(), paper)).length;
        if (i >= 5) times.push(performance.now() - start);
      }
      times.sort((a, b) => a - b);
      out[paper] = { median_ms: times[Math.floor(times.length / 2)], bytes };
    }
    return out;`)
  for (const [paper, { median_ms, bytes }] of Object.entries(figures)) {
    console.log(`render + raster of the test receipt, ${paper}: median ${median_ms.toFixed(2)} ms, ${bytes} bytes`)
  }
}, 120000)
