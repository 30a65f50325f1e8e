// Render + raster of receipts inside the program's own WebKitGTK engine (test
// build, under Xvfb): the median for the test receipt per paper width, and for
// a receipt of 5,000 items the time of each step and the peak memory of the
// page's process and of the program while it is rendered and printed through a
// private CUPS queue. Prints figures; asserts nothing.
// Run: npx vitest run --config bench/vitest.config.ts bench/receipt_engine.bench.ts
import { afterAll, beforeAll, it } from 'vitest'
import { PrivateCups } from '../e2e/cups'
import { App, Display } from '../e2e/harness'
import { memory_mib, reset_peak, web_process_of } from './program_memory'
import { many_items_receipt } from '../e2e/receipt/receipts'

let display: Display
let cups: PrivateCups | undefined
let app: App

beforeAll(async () => {
  display = await Display.start()
  if (PrivateCups.available()) cups = await PrivateCups.start('POS-80')
  app = await App.launch(display, cups ? { env: { CUPS_SERVER: cups.socket } } : {})
  await app.modules_ready()
}, 60000)

afterAll(async () => {
  await app?.close()
  await cups?.stop()
  await display?.stop()
})

it('render_receipt + receipt_to_escpos in the page engine', async () => {
  const figures = await app.run<Record<string, { median_ms: number; bytes: number }>>(`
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


it('a receipt of 5,000 items: render, raster and print, with the peak memory of each process', async () => {
  const program = app.program_pid()
  const web = web_process_of(program)
  const measure = async <T>(body: string): Promise<{ value: T; memory: string }> => {
    // Let earlier garbage go before the peak is reset.
    await app.run(`await new Promise((r) => setTimeout(r, 500))`)
    const before = [memory_mib(web, 'VmRSS'), memory_mib(program, 'VmRSS')]
    reset_peak(web)
    reset_peak(program)
    const value = await app.run<T>(body, many_items_receipt(5000))
    const peak = [memory_mib(web, 'VmHWM'), memory_mib(program, 'VmHWM')]
    const memory =
      `peak RSS: web process ${peak[0].toFixed(0)} MiB (${before[0].toFixed(0)} before), ` +
      `program ${peak[1].toFixed(0)} MiB (${before[1].toFixed(0)} before)`
    return { value, memory }
  }

  const rendered = await measure<{ render_ms: number; raster_ms: number; height: number; bytes: number }>(`
    const r = window.__velmora_test__.receipt;
    const t0 = performance.now();
    const bitmap = await r.render_receipt(args[0], '80mm');
    const t1 = performance.now();
    const bytes = r.receipt_to_escpos(bitmap).length;
    return { render_ms: t1 - t0, raster_ms: performance.now() - t1, height: bitmap.height, bytes };`)
  const { render_ms, raster_ms, height, bytes } = rendered.value
  console.log(
    `5,000 items, 80mm: ${height} rows in ${Math.ceil(height / 65_535)} images, ${bytes} bytes; ` +
      `render_receipt ${render_ms.toFixed(0)} ms (layout, no pixels yet), receipt_to_escpos ${raster_ms.toFixed(0)} ms (bands painted and read); ${rendered.memory}`,
  )

  if (!cups) return console.log('no CUPS here: the print of the 5,000-item receipt is not measured')
  const jobs = cups.jobs.length
  const printed = await measure<number>(`
    const t0 = performance.now();
    await window.__velmora_test__.receipt.print_receipt(args[0]);
    return performance.now() - t0;`)
  await cups.wait_for_jobs(jobs + 1, 120000)
  console.log(
    `5,000 items, print_receipt (render, raster, one print_raw of ${bytes} bytes): ${printed.value.toFixed(0)} ms; ${printed.memory}`,
  )
}, 300000)
