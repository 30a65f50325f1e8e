// The memory of the program's processes around the largest answers a page
// could ask the SQL service for: a value past its 64 MiB, an answer past its
// 256 MiB (read whole, and in parts the page never reads), and 3,000,000
// short rows, which fit, read as the pages read (the page's select, in parts)
// and as one whole answer parsed at once. For each: how long the call took,
// the peak resident memory (VmHWM) of the UI process (the shell's C++) and of
// the web process (the page's script engine) during it, and their resident
// memory a second after it answered and again after the page let go of the rows.
//   npx vitest run --config bench/vitest.config.ts sql_answer_memory
import { it } from 'vitest'
import { App, BRIDGE_CALL, Display } from '../e2e/harness'
import { memory_mib, reset_peak, web_process_of } from './program_memory'

const ROWS = Number(process.env.ROWS ?? 3000000)
// About 300 MiB of JSON in 300,000 short rows.
const PAST_THE_BOUND =
  'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 300000) SELECT x, hex(zeroblob(500)) AS t FROM c'
const SHORT_ROWS = `WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT ${ROWS}) SELECT x FROM c`

const wait = (ms: number) => new Promise((done) => setTimeout(done, ms))

it('memory of the program around the largest answers', { timeout: 600000 }, async () => {
  const display = await Display.start()
  const app = await App.launch(display)
  try {
    await app.modules_ready()
    await app.run(
      `${BRIDGE_CALL}
       window.__bench_call__ = bridge_call;
       await window.__velmora_test__.store.init_database();`,
    )
    const ui = app.program_pid()
    const web = web_process_of(ui)
    const figures = () => `UI ${memory_mib(ui, 'VmRSS').toFixed(0)} MiB, web ${memory_mib(web, 'VmRSS').toFixed(0)} MiB`
    await wait(2000)
    const start = { ui: memory_mib(ui, 'VmRSS'), web: memory_mib(web, 'VmRSS') }
    console.log(`resident at the start: ${figures()}`)

    // Runs `body` in the page (a page function of `db`, answering a short text), with both peaks reset before.
    const measure = async (what: string, body: string, arg: unknown = null) => {
      await wait(1000)
      reset_peak(ui)
      reset_peak(web)
      const outcome = await app.run<{ ms: number; text: string }>(
        `const db = JSON.parse(await window.__bench_call__('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
         const call = window.__bench_call__;
         const started = performance.now();
         const text = await (async () => { ${body} })().then((v) => String(v), (e) => 'failed: ' + String(e));
         return { ms: performance.now() - started, text };`,
        arg,
      )
      const peak = `UI ${memory_mib(ui, 'VmHWM').toFixed(0)} MiB, web ${memory_mib(web, 'VmHWM').toFixed(0)} MiB`
      // The service gives freed memory back just after it has answered.
      await wait(1000)
      console.log(`${what}: ${outcome.text} in ${(outcome.ms / 1000).toFixed(2)} s`)
      console.log(`  peak during it: ${peak}; resident a second after: ${figures()}`)
    }

    await measure('SELECT zeroblob(400000000)', `return call('plugin:sql|select', { db, query: 'SELECT zeroblob(400000000)', values: [] });`)
    await measure(
      'about 300 MiB of JSON read whole',
      `return call('plugin:sql|select', { db, query: args[0], values: [] });`,
      PAST_THE_BOUND,
    )
    await measure(
      'about 300 MiB of JSON in parts, none read',
      `const first = await call('plugin:sql|select', { db, query: args[0], values: [], inParts: true });
       await call('plugin:sql|select', { db, query: 'SELECT 1', values: [] });
       return call('plugin:sql|select', { db, nextPart: first.slice(0, first.indexOf('\\n')) });`,
      PAST_THE_BOUND,
    )
    await measure('the next statement', `return call('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] });`)
    console.log(`resident after the refused answers: ${figures()} (at the start: UI ${start.ui.toFixed(0)} MiB, web ${start.web.toFixed(0)} MiB)`)

    await measure(
      `${ROWS} short rows through the page's select (in parts)`,
      `const rows = await (await window.__velmora_test__.store.get_database()).select(args[0], []);
       window.__bench_rows__ = rows;
       return rows.length + ' rows';`,
      SHORT_ROWS,
    )
    await app.run('window.__bench_rows__ = null;')
    await wait(10000)
    console.log(`  10 s after the page let go of the rows: ${figures()}`)
    await measure(
      `${ROWS} short rows as one answer parsed at once`,
      `const text = await call('plugin:sql|select', { db, query: args[0], values: [] });
       const rows = JSON.parse(text);
       window.__bench_rows__ = rows;
       return rows.length + ' rows, ' + (text.length / 1048576).toFixed(0) + ' MiB of JSON';`,
      SHORT_ROWS,
    )
    await app.run('window.__bench_rows__ = null;')
    await wait(10000)
    console.log(`  10 s after the page let go of the rows: ${figures()}`)
  } finally {
    await app.close()
    await display.stop()
  }
})
