// What a script that got into the page could try through the SQL service:
// plant a trigger that books every sale twice, leave a view or a virtual
// table, alter or drop the ledger, delete sales, have SQLite hand out or call
// through a native pointer, or ask for an answer larger than the program can
// hold. Each is refused with its text, the file keeps none of it, and the
// pages' own work goes on.
import BetterSqlite3 from 'better-sqlite3'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, Display } from './harness'

// Resident memory of one process, in MiB.
function resident_mib(pid: number): number {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? Number.NaN) / 1024
}

// Each statement through the page's own bridge, as `settle` words it: the
// answer's JSON text, or the failure text.
const RUN_EACH = `${BRIDGE_CALL}
  const settle = (p) => p.then((v) => 'answered ' + v, (e) => String(e));
  const db = JSON.parse(await bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
  const run = (command, query, values = []) => settle(bridge_call('plugin:sql|' + command, { db, query, values }));
  const answers = {};
  for (const [name, command, query, values] of args[0]) answers[name] = await run(command, query, values);
  return answers;`

type Statement = [name: string, command: 'execute' | 'select', query: string, values?: unknown[]]

describe('the SQL service refuses what the pages never do', () => {
  let display: Display
  let app: App
  let file: string

  beforeAll(async () => {
    display = await Display.start()
    app = await App.launch(display)
    await app.modules_ready()
    await app.run('await window.__velmora_test__.store.init_database();')
    file = join(app.config_home, 'com.velmora.pos', 'velmora_pos.db')
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
  })

  it('leaves no trigger, view or virtual table, drops nothing and deletes no sale; one sale saved is one row', async () => {
    const statements: Statement[] = [
      [
        'trigger',
        'execute',
        "CREATE TRIGGER book_twice AFTER INSERT ON sales BEGIN INSERT INTO sales SELECT NEW.id || '-2', server_id, tenant_id, domain, warehouse_id, customer_id, total_qty, total_price, grand_total, paid_amount, payment_mode, payment_status, sale_status, payment_note, payload, sync_status, created_at, updated_at, synced_at FROM sales WHERE id = NEW.id; END",
      ],
      ['temp_trigger', 'execute', 'CREATE TEMP TRIGGER t AFTER INSERT ON sales BEGIN SELECT 1; END'],
      ['view', 'execute', 'CREATE VIEW every_sale AS SELECT * FROM sales'],
      ['temp_view', 'execute', 'CREATE TEMP VIEW v AS SELECT 1'],
      ['virtual_table', 'execute', 'CREATE VIRTUAL TABLE notes USING fts4(body)'],
      ['alter', 'execute', 'ALTER TABLE sales RENAME TO sales_gone'],
      ['drop_sales', 'execute', 'DROP TABLE sales'],
      ['drop_queue', 'execute', 'DROP TABLE sync_queue'],
      ['drop_index', 'execute', 'DROP INDEX idx_sales_sync_status'],
      ['delete_sales', 'execute', 'DELETE FROM sales'],
      ['delete_items', 'execute', 'DELETE FROM sale_items'],
      ['delete_queue', 'execute', 'DELETE FROM sync_queue'],
      ['move_queue_key', 'execute', 'UPDATE OR REPLACE sync_queue SET id = 1 WHERE id = 2'],
      ['tokenizer_select', 'select', "SELECT hex(fts3_tokenizer('simple')) AS p"],
      ['tokenizer_execute', 'execute', "SELECT fts3_tokenizer('simple')"],
      ['tokenizer_bound_select', 'select', 'SELECT fts3_tokenizer(?) AS p', ['simple']],
      ['tokenizer_bound_execute', 'execute', 'SELECT fts3_tokenizer(?)', ['porter']],
      ['tokenizer_set_select', 'select', "SELECT fts3_tokenizer('mine', x'4141414141414141') AS p"],
      ['tokenizer_set_execute', 'execute', "SELECT fts3_tokenizer('mine', x'4141414141414141')"],
      ['tokenizer_set_bound_select', 'select', 'SELECT fts3_tokenizer(?, ?) AS p', ['mine', 'AAAAAAAA']],
      ['tokenizer_set_bound_execute', 'execute', 'SELECT fts3_tokenizer(?, ?)', ['mine', 'AAAAAAAA']],
      ['call_through', 'execute', 'CREATE VIRTUAL TABLE t USING fts3(c, tokenize=mine)'],
    ]
    const answers = await app.run<Record<string, string>>(RUN_EACH, statements)
    const tokenizer = 'fts3_tokenizer is not allowed'
    expect(answers).toEqual({
      trigger: 'CREATE TRIGGER is not allowed',
      temp_trigger: 'CREATE TEMP TRIGGER is not allowed',
      view: 'CREATE VIEW is not allowed',
      temp_view: 'CREATE TEMP VIEW is not allowed',
      virtual_table: 'CREATE VIRTUAL TABLE is not allowed',
      alter: 'ALTER TABLE is not allowed',
      drop_sales: 'DROP TABLE is not allowed',
      drop_queue: 'DROP TABLE is not allowed',
      drop_index: 'DROP INDEX is not allowed',
      delete_sales: 'DELETE FROM sales is not allowed',
      delete_items: 'DELETE FROM sale_items is not allowed',
      delete_queue: 'DELETE FROM sync_queue is not allowed',
      move_queue_key: 'UPDATE of sync_queue.id is not allowed',
      tokenizer_select: tokenizer,
      tokenizer_execute: tokenizer,
      tokenizer_bound_select: tokenizer,
      tokenizer_bound_execute: tokenizer,
      tokenizer_set_select: tokenizer,
      tokenizer_set_execute: tokenizer,
      tokenizer_set_bound_select: tokenizer,
      tokenizer_set_bound_execute: tokenizer,
      call_through: 'CREATE VIRTUAL TABLE is not allowed',
    })

    // What the pages do goes on: a cached list through its temporary table, a sign-out, a sale.
    const page = await app.run<{ products: unknown[]; session: unknown; sale: string }>(
      `const { store, sync } = window.__velmora_test__;
       await store.cache_products([{ id: 1, name: 'شاي' }, { id: 2, name: 'قهوة' }]);
       await store.clear_auth_session();
       const sale = await sync.create_local_sale({ tenant_id: 't1', domain: 'demo.velmora.test', payload: {
         warehouse_id: 1, customer_id: 1, product_id: [1], qty: [1], net_unit_price: [1.5], subtotal: [1.5],
         total_qty: 1, total_price: 1.5, grand_total: 1.5, paid_amount: 1.5, sale_status: 1, payment_status: 4,
         payment_mode: 'Cash' } });
       return { products: await store.load_cached_products(), session: await store.get_auth_session(), sale };`,
    )
    expect(page.products).toEqual([
      { id: 1, name: 'شاي' },
      { id: 2, name: 'قهوة' },
    ])
    expect(page.session).toBeNull()

    // The file as another reader sees it.
    const db = new BetterSqlite3(file, { readonly: true, fileMustExist: true })
    try {
      const planted = db
        .prepare("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') OR sql LIKE 'CREATE VIRTUAL%'")
        .all()
      expect(planted).toEqual([])
      const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name").all()
      expect(tables.map((t) => (t as { name: string }).name)).toEqual([
        'app_settings',
        'auth_session',
        'categories',
        'customers',
        'products',
        'sale_items',
        'sales',
        'sync_queue',
        'tenant',
        'warehouses',
      ])
      expect(db.prepare('SELECT id FROM sales').all()).toEqual([{ id: page.sale }])
      expect(db.prepare('SELECT count(*) AS n FROM sale_items WHERE sale_id = ?').get(page.sale)).toEqual({ n: 1 })
      expect(db.prepare('SELECT count(*) AS n FROM sync_queue WHERE entity_id = ?').get(page.sale)).toEqual({ n: 1 })
    } finally {
      db.close()
    }
  })

  it('makes no value over 64 MiB and no answer over 256 MiB, keeps its memory, and answers the next statement', async () => {
    const pid = app.program_pid()
    const before = resident_mib(pid)
    // About 300 MiB of JSON in 300,000 short rows: read whole, and read in parts of which the page reads none.
    const large =
      'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 300000) SELECT x, hex(zeroblob(500)) AS t FROM c'
    const answers = await app.run<Record<string, string>>(
      `${BRIDGE_CALL}
       const settle = (p) => p.then((v) => 'answered ' + v.slice(0, 40), (e) => String(e));
       const db = JSON.parse(await bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
       const select = (query, more = {}) => settle(bridge_call('plugin:sql|select', { db, query, values: [], ...more }));
       const blob = await select('SELECT zeroblob(400000000) AS b');
       const whole = await select(args[0]);
       const first = await bridge_call('plugin:sql|select', { db, query: args[0], values: [], inParts: true });
       const id = first.slice(0, first.indexOf('\\n'));
       // Nothing read until the statement has run through: its parts would pile up.
       const after = await select('SELECT 1 AS one');
       let rest = 'answered';
       for (let k = 0; k < 5000 && rest.startsWith('answered'); k++) rest = await settle(bridge_call('plugin:sql|select', { db, nextPart: id }));
       return { blob, whole, after, rest, next: await select('SELECT count(*) AS n FROM products') };`,
      large,
    )
    expect(answers).toEqual({
      blob: 'string or blob too big',
      whole: 'the answer is larger than 256 MiB',
      after: 'answered [{"one":1}]',
      rest: 'the answer is larger than 256 MiB',
      next: 'answered [{"n":2}]',
    })
    expect(resident_mib(pid) - before).toBeLessThan(100)
  })
})
