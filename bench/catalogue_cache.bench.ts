// Caching 10,000 and 50,000 products of the demo back office's generated
// catalogue with the page's own cache_products, through the real bridge and
// the SQL service, next to the same upserts in-process in one transaction
// (build*/bench/bench_sql_inprocess --transaction). Each size: RUNS runs, each
// into an empty table (first caching), then again over the rows (refresh).
//   npx vitest run --config bench/vitest.config.ts catalogue_cache
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { it } from 'vitest'
import { App, DEMO_PORT, DemoBackOffice, Display } from '../e2e/harness'

const ROOT = resolve(import.meta.dirname, '..')
const SIZES = (process.env.SIZES ?? '10000,50000').split(',').map(Number)
const RUNS = Number(process.env.RUNS ?? 5)
// As the catalogue cache sends them.
const ROWS_PER_STATEMENT = 100

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

it('caching the catalogue through the bridge', { timeout: 600000 }, async () => {
  const display = await Display.start()
  const office = await DemoBackOffice.start(DEMO_PORT, ['--products', String(Math.max(...SIZES))])
  const app = await App.launch(display)
  try {
    await app.modules_ready()
    const loaded = await app.run<number>(
      `const m = window.__velmora_test__;
       const login = await m.api.login_user('demo.velmora.test', 'cashier', 'demo1234');
       const answer = await m.api.fetch_products(login.data.token, 'demo.velmora.test');
       window.__bench_products__ = answer.data;
       return answer.data.length;`,
    )
    for (const size of SIZES) {
      const times = await app.run<{ first: number[]; refresh: number[] }>(
        `const m = window.__velmora_test__;
         const products = window.__bench_products__.slice(0, args[0]);
         const db = await m.store.get_database();
         const first = [], refresh = [];
         for (let run = 0; run < args[1]; run++) {
           await db.execute('DELETE FROM products', []);
           let start = performance.now();
           await m.store.cache_products(products);
           first.push(performance.now() - start);
           start = performance.now();
           await m.store.cache_products(products);
           refresh.push(performance.now() - start);
         }
         const rows = await db.select('SELECT count(*) AS n FROM products', []);
         if (rows[0].n !== products.length) throw new Error('cached ' + rows[0].n + ' of ' + products.length);
         return { first, refresh };`,
        size,
        RUNS,
      )
      const native = execFileSync(join(ROOT, process.env.BENCH_BUILD ?? 'build', 'bench', 'bench_sql_inprocess'), [
        '--transaction',
        '--count',
        String(size),
        '--rows-per-statement',
        String(ROWS_PER_STATEMENT),
        '--runs',
        String(RUNS),
      ]).toString()
      const direct = /first caching median ([0-9.]+) s, refresh median ([0-9.]+) s/.exec(native)
      const bridge_first = median(times.first) / 1000
      const bridge_refresh = median(times.refresh) / 1000
      console.log(
        `${size} products (of ${loaded} served) cached through the bridge, ${RUNS} runs: ` +
          `first caching median ${bridge_first.toFixed(3)} s, refresh median ${bridge_refresh.toFixed(3)} s`,
      )
      console.log(native.trim())
      if (direct) {
        console.log(
          `ratio bridge / in-process (medians): first caching ${(bridge_first / Number(direct[1])).toFixed(2)}x, ` +
            `refresh ${(bridge_refresh / Number(direct[2])).toFixed(2)}x`,
        )
      }
    }
  } finally {
    await app.close()
    await office.stop()
    await display.stop()
  }
})
