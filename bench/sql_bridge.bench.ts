// 10,000 single-statement upserts of catalogue-like rows from the page through
// the real bridge and the SQL service, next to the same statements run
// in-process on the same disk settings (build*/bench/bench_sql_inprocess).
//   npx vitest run --config bench/vitest.config.ts sql_bridge
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { it } from 'vitest'
import { App, BRIDGE_CALL, Display } from '../e2e/harness'

const ROOT = resolve(import.meta.dirname, '..')
const COUNT = Number(process.env.COUNT ?? 10000)

it('sql upserts through the bridge', async () => {
  const display = await Display.start()
  const app = await App.launch(display)
  try {
    // Whole-millisecond page clock: time batches of statements.
    const figures = await app.run<{ median_us: number; total_s: number }>(
      `${BRIDGE_CALL}
       const call = async (cmd, args) => JSON.parse(await bridge_call(cmd, args));
       const db = await call('plugin:sql|load', { db: 'sqlite:bench.db' });
       await call('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT, code TEXT, barcode TEXT, price REAL, category_id INTEGER, payload TEXT NOT NULL, updated_at TEXT NOT NULL)', values: [] });
       const upsert = 'INSERT INTO products (id, name, code, barcode, price, category_id, payload, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, code = excluded.code, barcode = excluded.barcode, price = excluded.price, category_id = excluded.category_id, payload = excluded.payload, updated_at = excluded.updated_at';
       const row = (i) => {
         const name = 'منتج رقم ' + i, code = 'P' + (100000 + i), barcode = String(6281000000000 + i);
         const price = 5 + (i % 200) * 0.25, category = 1 + (i % 12);
         const payload = JSON.stringify({ id: i, name, code, barcode, price: String(price), category_id: category,
           unit: { id: 1, unit_name: 'حبة' }, image: ['p' + i + '.png'],
           warehouses: [{ warehouse_id: 1, qty: i % 40 }, { warehouse_id: 2, qty: 3 }] });
         return [i, name, code, barcode, price, category, payload, '2024-05-01T10:00:00.000Z'];
       };
       const batch = 20, per_row = [];
       const start = performance.now();
       for (let b = 0; b < args[0] / batch; b++) {
         const t = performance.now();
         for (let i = 0; i < batch; i++) await call('plugin:sql|execute', { db, query: upsert, values: row(b * batch + i) });
         per_row.push(((performance.now() - t) * 1000) / batch);
       }
       const total_s = (performance.now() - start) / 1000;
       per_row.sort((a, b) => a - b);
       return { median_us: per_row[Math.floor(per_row.length / 2)], total_s };`,
      COUNT,
    )
    const native = execFileSync(join(ROOT, process.env.BENCH_BUILD ?? 'build', 'bench', 'bench_sql_inprocess'), [
      '--count',
      String(COUNT),
    ]).toString()
    const direct = Number(/in-process[^:]*: median ([0-9.]+)/.exec(native)?.[1])
    console.log(`${COUNT} upserts from the page through the bridge: median ${figures.median_us.toFixed(1)} us, total ${figures.total_s.toFixed(2)} s`)
    console.log(native.trim())
    console.log(`ratio bridge / in-process (medians): ${(figures.median_us / direct).toFixed(2)}x`)
  } finally {
    await app.close()
    await display.stop()
  }
})
