// The sample receipt rendered, rastered and handed to a real (private) CUPS
// queue from the page: median time of the whole road, and the bytes per second
// that print_raw takes on its own; then a 40 MB job's time and peak memory.
//   npx vitest run --config bench/vitest.config.ts print_spool
import { it } from 'vitest'
import { PrivateCups } from '../e2e/cups'
import { App, BRIDGE_CALL, Display } from '../e2e/harness'
import { memory_mib, reset_peak, web_process_of } from './program_memory'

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

// A 40 MB raster (mostly blank rows, every byte value present) through
// print_raw to the queue, twice, each in a program of its own: as the pages
// sent bytes before, a JSON array of numbers inside the call's JSON, and as
// they send them now, a Uint8Array that invoke carries as base64 after the
// JSON. Time until print_raw answers and until the printer has the whole job,
// and the peak resident memory of the program and of its web process.
it.skipIf(!PrivateCups.available())('40 MB through print_raw: a JSON array of numbers, then base64', async () => {
  const SIZE = 40 * 1024 * 1024
  const display = await Display.start()
  const cups = await PrivateCups.start('POS-80')
  const variants = {
    'a JSON array of numbers': `${BRIDGE_CALL}
      await bridge_call('print_raw', { printerName: 'POS-80', data: Array.from(window.__bench_raster) });`,
    'base64 after the JSON': `await window.__velmora_test__.receipt.send_raw_to_printer('POS-80', window.__bench_raster);`,
  }
  try {
    for (const [name, body] of Object.entries(variants)) {
      const app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
      try {
        await app.modules_ready()
        const program = app.program_pid()
        const web = web_process_of(program)
        await app.run(
          `const bytes = new Uint8Array(args[0]);
           for (let i = 0; i < bytes.length; i += 16) bytes[i] = (i >> 4) & 255;
           window.__bench_raster = bytes;
           await new Promise((r) => setTimeout(r, 1000));`,
          SIZE,
        )
        const before = [memory_mib(program, 'VmRSS'), memory_mib(web, 'VmRSS')]
        reset_peak(program)
        reset_peak(web)
        const jobs = cups.jobs.length
        const start = Date.now()
        await app.run(body)
        const answered = Date.now() - start
        const [job] = (await cups.wait_for_jobs(jobs + 1, 240000)).slice(jobs)
        const arrived = Date.now() - start
        const peak = [memory_mib(program, 'VmHWM'), memory_mib(web, 'VmHWM')]
        const unchanged = job!.length === SIZE && job!.every((b, i) => b === (i % 16 === 0 ? (i >> 4) & 255 : 0))
        console.log(
          `40 MiB as ${name}: print_raw answered after ${answered} ms, the whole job at the printer after ${arrived} ms` +
            `${unchanged ? '' : ' (BYTES CHANGED)'}; peak RSS: program ${peak[0]!.toFixed(0)} MiB (${before[0]!.toFixed(0)} before), ` +
            `web process ${peak[1]!.toFixed(0)} MiB (${before[1]!.toFixed(0)} before)`,
        )
      } finally {
        await app.close()
      }
    }
  } finally {
    await cups.stop()
    await display.stop()
  }
}, 600000)

