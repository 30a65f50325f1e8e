import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, DEMO_PORT, DemoBackOffice, Display } from './harness'

describe('local database and services from the page', () => {
  let display: Display
  let office: DemoBackOffice

  beforeAll(async () => {
    display = await Display.start()
    office = await DemoBackOffice.start()
  })

  afterAll(async () => {
    await office?.stop()
    await display?.stop()
  })

  it('first start creates the database in WAL mode and shows the store route', async () => {
    const app = await App.launch(display)
    try {
      await app.wait_until(async () => ((await app.url()).endsWith('#/tenant') ? true : undefined), 'the store route')
      const file = join(app.config_home, 'com.velmora.pos', 'velmora_pos.db')
      const db = new BetterSqlite3(file, { readonly: true, fileMustExist: true })
      try {
        expect(db.pragma('journal_mode', { simple: true })).toBe('wal')
        const tables = db.prepare("SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'").get() as { n: number }
        expect(tables.n).toBe(10)
      } finally {
        db.close()
      }
      // The same database from the page through the SQL service.
      const rows = await app.run<Array<{ n: number }>>(
        `${BRIDGE_CALL}
         const call = async (cmd, args) => JSON.parse(await bridge_call(cmd, args));
         const db = await call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' });
         await call('plugin:sql|execute', { db, query: 'INSERT INTO app_settings (key, value, created_at, updated_at) VALUES (?, ?, ?, ?)', values: ["it's", 'x', 'now', 'now'] });
         return call('plugin:sql|select', { db, query: 'SELECT count(*) AS n FROM app_settings WHERE key = ?', values: ["it's"] });`,
      )
      expect(rows).toEqual([{ n: 1 }])
    } finally {
      await app.close()
    }
  })

  it('reaches the back office through the HTTP service and nothing outside its scope', async () => {
    const app = await App.launch(display)
    try {
      const base = `http://127.0.0.1:${DEMO_PORT}`
      await app.modules_ready()
      const fetched = await app.run<{ status: number; text: string }>(
        `const m = window.__velmora_test__;
         const r = await m.api.resolve_tenant('demo.velmora.test').then((e) => ({ ok: true, e }), (e) => ({ ok: false, e: String(e) }));
         return { status: r.ok ? 200 : 0, text: JSON.stringify(r.e) };`,
      )
      expect(fetched.status).toBe(200)
      expect(fetched.text).toContain('demo.velmora.test')
      const refused = await app.invoke('plugin:http|fetch', {
        clientConfig: { method: 'GET', url: `${base}/`, headers: [] },
      })
      expect(refused.error).toBe(`url not allowed on the configured scope: ${base}/`)
    } finally {
      await app.close()
    }
  })

  it('reads back a stored list larger than one answer part whole, in order and unchanged', async () => {
    const app = await App.launch(display)
    try {
      await app.modules_ready()
      const result = await app.run<{ written: number; read: number; same: boolean; first: unknown }>(
        `const m = window.__velmora_test__;
         await m.store.init_database();
         // About 1.5 MB of records, quotes and backslashes in them: the select comes back in several parts.
         const list = Array.from({ length: 4000 }, (_, i) => ({
           id: i + 1, name: (i % 2 ? 'قهوة ' : 'tea ') + String(4000 - i).padStart(4, '0'), code: String(700000 + i),
           note: 'وصف "مقتبس" \\ ' + 'x'.repeat(300), warehouses: [{ warehouse_id: 1, qty: i }],
         }));
         await m.store.cache_products(list);
         const read = await m.store.load_cached_products();
         const bytes = (a, b) => { const x = new TextEncoder().encode(a.name), y = new TextEncoder().encode(b.name);
           for (let k = 0; k < Math.min(x.length, y.length); k++) if (x[k] !== y[k]) return x[k] - y[k];
           return x.length - y.length || a.id - b.id; };
         const expected = [...list].sort(bytes);
         return { written: list.length, read: read.length, same: JSON.stringify(read) === JSON.stringify(expected), first: read[0] };`,
      )
      expect(result.read).toBe(result.written)
      expect(result.same).toBe(true)
      expect(result.first).toMatchObject({ id: 3999, name: 'tea 0002', warehouses: [{ warehouse_id: 1, qty: 3998 }] })
    } finally {
      await app.close()
    }
  })

  it('caches a large list; a record refused midway leaves the cache as it was; odd ids are skipped, not fatal', async () => {
    const app = await App.launch(display)
    try {
      await app.modules_ready()
      const list = `const list = (from, count) => Array.from({ length: count }, (_, i) =>
        ({ id: from + i, name: 'منتج ' + (from + i), code: String(500000 + from + i), price: String(from + i) + '.50' }));`
      await app.run(
        `const m = window.__velmora_test__;
         // The page's own start may still be creating the schema.
         await m.store.init_database();
         ${list}
         await m.store.cache_products(list(1, 1000));`,
      )
      // SQLite ends the whole transaction on this one. The page may not make a
      // trigger; another connection to the file, the test's own, may.
      const file = join(app.config_home, 'com.velmora.pos', 'velmora_pos.db')
      const other = new BetterSqlite3(file, { fileMustExist: true })
      try {
        other.exec("CREATE TRIGGER refused BEFORE INSERT ON products WHEN NEW.id = 1500 BEGIN SELECT RAISE(ROLLBACK, 'refused'); END")
      } finally {
        other.close()
      }
      const result = await app.run<{ failure: string; n: number; top: number; first_price: number }>(
        `const m = window.__velmora_test__;
         ${list}
         const failure = await m.store.cache_products(list(1001, 1000)).then(() => 'none', (e) => String(e));
         const db = await m.store.get_database();
         const [row] = await db.select('SELECT count(*) AS n, max(id) AS top, min(price) AS first_price FROM products', []);
         return { failure, ...row };`,
      )
      expect(result).toEqual({ failure: 'refused', n: 1000, top: 1000, first_price: 1.5 })

      // Through the shell's own binding of numbers: each kept id lands on a row of its own.
      const ids = await app.run<{ failure: string; rows: Array<{ id: string; name: string }> }>(
        `const m = window.__velmora_test__;
         const ids = [1.5, 1e300, 2 ** 63, '12.5', '0x1A', -(2 ** 64), 2 ** 63 - 1024, -(2 ** 63), Number.MAX_SAFE_INTEGER, '77', -0];
         const failure = await m.store.cache_categories(ids.map((id, k) => ({ id, name: 'c' + k })))
           .then(() => 'none', (e) => String(e));
         const db = await m.store.get_database();
         return { failure, rows: await db.select("SELECT CAST(id AS TEXT) AS id, name FROM categories ORDER BY name", []) };`,
      )
      expect(ids.failure).toBe('none')
      // 2^63 - 1024 reaches the shell as the text JSON gives it, the integer it then stores.
      expect(ids.rows).toEqual([
        { name: 'c10', id: '0' },
        { name: 'c6', id: '9223372036854775000' },
        { name: 'c7', id: '-9223372036854775808' },
        { name: 'c8', id: '9007199254740991' },
        { name: 'c9', id: '77' },
      ])
    } finally {
      await app.close()
    }
  })
})
