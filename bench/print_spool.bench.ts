// The sample receipt rendered, rastered and handed to a real (private) CUPS
// queue from the page: median time of the whole road, and the bytes per second
// that print_raw takes on its own.
//   npx vitest run --config bench/vitest.config.ts print_spool
import { it } from 'vitest'
import { PrivateCups } from '../e2e/cups'
import { App, Display } from '../e2e/harness'

const ROUNDS = Number(process.env.ROUNDS ?? 30)

it.skipIf(!PrivateCups.available())('render + raster + spooler', async () => {
  const display = await Display.start()
  const cups = await PrivateCups.start('POS-80')
  const app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
  try {
    await app.modules_ready()
    const figures = await app.run<{ road_ms: number; raw_ms: number; bytes: number }>(
      `const r = window.__velmora_test__.receipt;
       const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
       const road = [], raw = [];
       let bytes = [];
       for (let i = 0; i < args[0]; i++) {
         let t = performance.now();
         bytes = r.receipt_to_escpos(await r.render_receipt(r.sample_test_receipt(), '80mm'));
         await r.send_raw_to_printer('POS-80', bytes);
         road.push(performance.now() - t);
         t = performance.now();
         await r.send_raw_to_printer('POS-80', bytes);
         raw.push(performance.now() - t);
       }
       return { road_ms: median(road), raw_ms: median(raw), bytes: bytes.length };`,
      ROUNDS,
    )
    console.log(`render + raster + print_raw (80 mm sample, ${figures.bytes} bytes): median ${figures.road_ms.toFixed(1)} ms`)
    console.log(
      `print_raw alone: median ${figures.raw_ms.toFixed(1)} ms, ${((figures.bytes / figures.raw_ms) * 1000 / 1e6).toFixed(2)} MB/s`,
    )
    await cups.wait_for_jobs(2 * ROUNDS, 120000)
  } finally {
    await app.close()
    await cups.stop()
    await display.stop()
  }
})
