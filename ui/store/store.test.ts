import BetterSqlite3 from 'better-sqlite3'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_sql_driver, type SqlDriver, type SqlValue } from '../platform/sql'
import { node_sql_driver, type NodeSqlDriver } from '../platform/testing/sql_node'
import { forget_database_handle, with_transaction, type Transaction } from './database'
import type { Customer, Warehouse } from '../api'
import {
  cache_categories,
  cache_customers,
  cache_products,
  cache_warehouses,
  clear_auth_session,
  get_auth_session,
  get_current_tenant,
  get_database,
  get_setting,
  init_database,
  load_cached_categories,
  load_cached_customers,
  load_cached_products,
  load_cached_warehouses,
  save_auth_session,
  save_tenant,
  set_setting,
  set_token_protector,
  type AuthSession,
} from './index'

const CONNECTION = 'sqlite:velmora_pos.db'
const ISO_MS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/

// Stands in for the shell's sealing: reversible, recognisable, and refuses text it did not make.
const test_protector = {
  protect: async (token: string) => `sealed:${Buffer.from(token, 'utf8').toString('hex')}`,
  unprotect: async (sealed: string) => {
    if (!sealed.startsWith('sealed:')) throw 'the protected token is not readable'
    return Buffer.from(sealed.slice('sealed:'.length), 'hex').toString('utf8')
  },
}

let folder: string
let driver: NodeSqlDriver

function raw() {
  return driver.raw(CONNECTION)
}

function at(time: string): void {
  vi.setSystemTime(new Date(time))
}

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), 'velmora-store-'))
  driver = node_sql_driver(folder)
  set_sql_driver(driver)
  set_token_protector(test_protector)
  forget_database_handle()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.spyOn(console, 'info').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  driver.close_all()
  set_sql_driver(null)
  set_token_protector(null)
  forget_database_handle()
  rmSync(folder, { recursive: true, force: true })
})

const SESSION: AuthSession = {
  token: 'tok-123.secret',
  user_id: 7,
  user_name: 'Cashier One',
  user_email: 'one@store.test',
  tenant_id: '42',
  domain: 'alpha.store.test',
}

describe('the database handle and the schema', () => {
  it('first start creates ten tables and ten indexes, and every read is empty', async () => {
    await init_database()
    const names = (type: string) =>
      (
        raw()
          .prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name")
          .all(type) as { name: string }[]
      ).map((r) => r.name)
    expect(names('table')).toEqual(
      [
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
      ].sort(),
    )
    expect(names('index')).toHaveLength(10)
    expect(await get_setting('printer_copies')).toBeNull()
    expect(await get_current_tenant()).toBeNull()
    expect(await get_auth_session()).toBeNull()
    for (const load of [load_cached_categories, load_cached_warehouses, load_cached_customers, load_cached_products]) {
      expect(await load()).toEqual([])
    }
  })

  it('a later start leaves every row as it was', async () => {
    await init_database()
    await set_setting('printer_name', 'POS-80')
    await save_tenant('1', 'a.test')
    await cache_products([{ id: 1, name: 'Tea' }])
    forget_database_handle()
    driver.close_all()
    await init_database()
    expect(await get_setting('printer_name')).toBe('POS-80')
    expect((await get_current_tenant())?.domain).toBe('a.test')
    expect(await load_cached_products()).toEqual([{ id: 1, name: 'Tea' }])
  })

  it('a failing schema statement ends the start there: earlier ones done, later ones not run', async () => {
    const db = await get_database()
    // An older products table without category_id makes the fourteenth statement fail.
    await db.execute('CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, code TEXT, barcode TEXT, payload TEXT)')
    await expect(init_database()).rejects.toMatch(/category_id/)
    const indexes = (raw().prepare("SELECT name FROM sqlite_master WHERE type = 'index'").all() as { name: string }[])
      .map((r) => r.name)
      .filter((n) => n.startsWith('idx_'))
    expect(indexes.sort()).toEqual(['idx_products_barcode', 'idx_products_code', 'idx_products_name'])
    expect(console.info).not.toHaveBeenCalledWith('SQLite database initialized')
  })

  // As the shell's SQL service: the pages never need these, so page tests meet its refusals too.
  it('statements that reach beyond the database are refused with the texts of the shell', async () => {
    const db = await get_database()
    const refused: Array<[string, string]> = [
      ["ATTACH DATABASE ':memory:' AS m", 'ATTACH is not allowed'],
      ['/* first */ vacuum INTO ?', 'VACUUM is not allowed'],
      ["SELECT load_extension('x')", 'load_extension is not allowed'],
      ['PRAGMA writable_schema = ON', 'PRAGMA writable_schema is not allowed'],
      ['SELECT * FROM pragma_table_list', 'PRAGMA table_list is not allowed'],
      ['PRAGMA main.synchronous = OFF', 'PRAGMA synchronous = OFF is not allowed'],
    ]
    for (const [query, text] of refused) {
      await expect(db.execute(query, query.includes('?') ? [join(folder, 'copy.db')] : [])).rejects.toBe(text)
      await expect(db.select(query)).rejects.toBe(text)
    }
    expect(await db.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }])
    await db.execute("PRAGMA journal_mode = 'WAL'")
    await init_database()
  })

  it('statements that outlive the page, drop what it made, delete a sale or hand out native memory are refused', async () => {
    await init_database()
    const db = await get_database()
    raw().exec("INSERT INTO sales (id, tenant_id, domain, warehouse_id, payload, created_at, updated_at) VALUES ('s1', 't', 'd', 1, '{}', 'now', 'now')")
    const refused: Array<[string, string, SqlValue[]?]> = [
      ["CREATE TRIGGER twice AFTER INSERT ON sales BEGIN SELECT 1; END", 'CREATE TRIGGER is not allowed'],
      ['create temporary trigger t BEFORE DELETE ON products BEGIN SELECT 1; END', 'CREATE TEMP TRIGGER is not allowed'],
      ['CREATE VIEW v AS SELECT * FROM sales', 'CREATE VIEW is not allowed'],
      ['CREATE TEMP VIEW v AS SELECT 1', 'CREATE TEMP VIEW is not allowed'],
      ['CREATE VIRTUAL TABLE f USING fts4(body)', 'CREATE VIRTUAL TABLE is not allowed'],
      ['ALTER TABLE sales RENAME TO gone', 'ALTER TABLE is not allowed'],
      ['DROP TABLE sales', 'DROP TABLE is not allowed'],
      ['DROP TABLE IF EXISTS main.sync_queue', 'DROP TABLE is not allowed'],
      ['DROP INDEX idx_products_name', 'DROP INDEX is not allowed'],
      ['DELETE FROM sales', 'DELETE FROM sales is not allowed'],
      ["/* lines */ delete from main.SALE_ITEMS WHERE sale_id = 's1'", 'DELETE FROM sale_items is not allowed'],
      ['WITH q AS (SELECT 1) DELETE FROM "sync_queue"', 'DELETE FROM sync_queue is not allowed'],
      ["INSERT OR REPLACE INTO sales (id) VALUES ('s1')", 'DELETE FROM sale_items is not allowed'],
      ['UPDATE OR REPLACE sync_queue SET status = ?, id = 1 WHERE id = 2', 'UPDATE of sync_queue.id is not allowed', ['x']],
      ['UPDATE sales SET rowid = 1', 'UPDATE of sales.ROWID is not allowed'],
      ['CREATE TEMP TABLE IF NOT EXISTS sales (id)', 'CREATE TEMP TABLE sales is not allowed'],
      ['ANALYZE', 'ANALYZE is not allowed'],
      ['REINDEX idx_products_name', 'REINDEX is not allowed'],
      ["SELECT hex(fts3_tokenizer('simple'))", 'fts3_tokenizer is not allowed'],
      ['SELECT FTS3_TOKENIZER(?, ?)', 'fts3_tokenizer is not allowed', ['mine', 'AAAAAAAA']],
      ['SELECT sqlite_compileoption_get(0)', 'sqlite_compileoption_get is not allowed'],
      ["SELECT count(*), rtreenode(2, x'00') FROM products", 'rtreenode is not allowed'],
    ]
    for (const [query, text, values = []] of refused) {
      await expect(db.execute(query, values)).rejects.toBe(text)
      await expect(db.select(query, values)).rejects.toBe(text)
    }
    expect(raw().prepare("SELECT type, name FROM sqlite_master WHERE type NOT IN ('table', 'index')").all()).toEqual([])
    expect(raw().prepare('SELECT id FROM sales').all()).toEqual([{ id: 's1' }])
    await db.execute("UPDATE sales SET sync_status = 'synced', updated_at = ? WHERE id = 's1'", ['later'])
    // What the pages and their tests run still does: the temporary guard table, a sign-out, a function in a literal.
    await db.execute('CREATE TEMP TABLE catalogue_cache_guard (unused)')
    await db.execute('DROP TABLE catalogue_cache_guard')
    await db.execute('DELETE FROM auth_session')
    await db.execute('DELETE FROM products')
    expect(await db.select("SELECT count(*) AS n, max(id) AS top, typeof('fts3_tokenizer(1)') AS t FROM sales")).toEqual([
      { n: 1, top: 's1', t: 'text' },
    ])
  })

  it('opens one handle for every caller and keeps none after a failed open', async () => {
    let loads = 0
    let refuse = true
    const counting: SqlDriver = {
      ...driver,
      load: (connection) => {
        loads += 1
        if (refuse) return Promise.reject('unable to open database file')
        return driver.load(connection)
      },
    }
    set_sql_driver(counting)
    await expect(get_database()).rejects.toBe('unable to open database file')
    refuse = false
    const first = await get_database()
    expect(first.connection).toBe(CONNECTION)
    expect(await get_database()).toBe(first)
    await init_database()
    expect(loads).toBe(2)
  })
})

describe('the settings store', () => {
  beforeEach(() => init_database())

  it('reads none for a key never written and an empty text as an empty text', async () => {
    expect(await get_setting('terminal_port')).toBeNull()
    await set_setting('terminal_port', '')
    expect(await get_setting('terminal_port')).toBe('')
  })

  it('writing a key twice keeps one row with the first created_at and the second value', async () => {
    at('2024-03-01T08:00:00.001Z')
    await set_setting('printer_copies', '1')
    at('2024-03-02T09:30:15.250Z')
    await set_setting('printer_copies', '3')
    expect(raw().prepare('SELECT * FROM app_settings').all()).toEqual([
      {
        key: 'printer_copies',
        value: '3',
        created_at: '2024-03-01T08:00:00.001Z',
        updated_at: '2024-03-02T09:30:15.250Z',
      },
    ])
  })
})

describe('the store repository', () => {
  beforeEach(() => init_database())

  it('saving A, B, then A again keeps two rows and makes A current with its first id', async () => {
    at('2024-01-01T00:00:00.000Z')
    await save_tenant('1', 'a.test')
    at('2024-01-01T00:00:01.000Z')
    await save_tenant('2', 'b.test')
    expect((await get_current_tenant())?.domain).toBe('b.test')
    at('2024-01-01T00:00:02.000Z')
    await save_tenant('11', 'a.test')
    expect(await get_current_tenant()).toEqual({
      id: 1,
      tenant_id: '11',
      domain: 'a.test',
      created_at: '2024-01-01T00:00:00.000Z',
      updated_at: '2024-01-01T00:00:02.000Z',
    })
    expect(raw().prepare('SELECT COUNT(*) AS n FROM tenant').get()).toEqual({ n: 2 })
  })

  it('a domain in another letter case is another store; equal times go to the highest id', async () => {
    at('2024-01-01T00:00:00.000Z')
    await save_tenant('1', 'Shop.test')
    await save_tenant('2', 'shop.test')
    expect(raw().prepare('SELECT COUNT(*) AS n FROM tenant').get()).toEqual({ n: 2 })
    expect(await get_current_tenant()).toMatchObject({ id: 2, domain: 'shop.test' })
  })
})

describe('the session repository', () => {
  beforeEach(() => init_database())

  it('stores only the protected token and gives the token back in clear', async () => {
    const logged = ['log', 'info', 'warn', 'error', 'debug'].map((level) =>
      vi.spyOn(console, level as 'log').mockImplementation(() => {}),
    )
    await save_auth_session(SESSION)
    const stored = raw().prepare('SELECT token FROM auth_session').get() as { token: string }
    expect(stored.token).not.toContain(SESSION.token)
    expect(await get_auth_session()).toMatchObject({ ...SESSION, id: 1 })
    for (const spy of logged) {
      expect(JSON.stringify(spy.mock.calls)).not.toContain(SESSION.token)
      expect(JSON.stringify(spy.mock.calls)).not.toContain(stored.token)
      spy.mockRestore()
    }
  })

  it('a new login replaces the session; no e-mail is stored as null; clearing signs out', async () => {
    at('2024-05-05T05:05:05.005Z')
    await save_auth_session(SESSION)
    const { user_email: _dropped, ...without_email } = SESSION
    await save_auth_session({ ...without_email, token: 'tok-2', user_id: 8 })
    const rows = raw().prepare('SELECT id, user_id, user_email, created_at, updated_at FROM auth_session').all()
    expect(rows).toEqual([
      { id: 2, user_id: 8, user_email: null, created_at: '2024-05-05T05:05:05.005Z', updated_at: '2024-05-05T05:05:05.005Z' },
    ])
    expect(await get_auth_session()).toMatchObject({ token: 'tok-2', user_email: null })
    await clear_auth_session()
    expect(await get_auth_session()).toBeNull()
  })

  it('a stored token that cannot be unprotected comes back empty', async () => {
    await save_auth_session(SESSION)
    raw().prepare('UPDATE auth_session SET token = ?').run('v1:tampered')
    expect(await get_auth_session()).toMatchObject({ token: '', domain: SESSION.domain, user_id: 7 })
  })

  it('a refused insert leaves nobody signed in; a refused protection keeps the old session', async () => {
    await save_auth_session(SESSION)
    set_token_protector({ ...test_protector, protect: () => Promise.reject('no per-user secret') })
    await expect(save_auth_session({ ...SESSION, token: 'tok-3' })).rejects.toBe('no per-user secret')
    expect((await get_auth_session())?.token).toBe(SESSION.token)
    set_token_protector(test_protector)
    await expect(save_auth_session({ ...SESSION, user_name: undefined as unknown as string })).rejects.toMatch(
      /NOT NULL/,
    )
    expect(await get_auth_session()).toBeNull()
  })
})

describe('the catalogue of another store', () => {
  beforeEach(() => init_database())

  const STORE_B: AuthSession = { ...SESSION, token: 'tok-b', tenant_id: 'corner-202', domain: 'corner.store.test' }
  const counts = () =>
    ['categories', 'warehouses', 'customers', 'products'].map(
      (table) => (raw().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n,
    )
  async function cache_store(prefix: string): Promise<void> {
    await cache_categories([{ id: 1, name: `${prefix} drinks` }])
    await cache_warehouses([{ id: 1, name: `${prefix} main` }, { id: 2, name: `${prefix} back` }])
    await cache_customers([{ id: 1, name: `${prefix} walk-in`, phone_number: '0555' }])
    await cache_products(products([1, 2, 3], prefix))
  }

  it('a sign-in to another tenant empties the four lists before its own are written; the same store keeps them', async () => {
    await save_auth_session(SESSION)
    await cache_store('alpha')
    await set_setting('printer_name', 'POS-80')
    // The token renewed, signed out and in again: still the same store.
    await save_auth_session({ ...SESSION, token: 'tok-renewed' })
    await clear_auth_session()
    await save_auth_session(SESSION)
    expect(counts()).toEqual([1, 2, 1, 3])

    await clear_auth_session()
    await save_auth_session(STORE_B)
    expect(counts()).toEqual([0, 0, 0, 0])
    expect(await get_setting('catalogue_tenant_id')).toBe('corner-202')
    expect(await get_setting('printer_name')).toBe('POS-80')
    await cache_store('corner')
    expect((await load_cached_warehouses()).map((w) => w.name)).toEqual(['corner back', 'corner main'])

    await save_auth_session(SESSION)
    expect(counts()).toEqual([0, 0, 0, 0])
  })

  it('a cache whose store was never recorded is emptied at the first sign-in', async () => {
    await cache_store('unknown')
    await save_auth_session(SESSION)
    expect(counts()).toEqual([0, 0, 0, 0])
    expect(await get_setting('catalogue_tenant_id')).toBe('42')
  })

  it('when the lists cannot be emptied nothing is emptied, the store stays recorded and nobody is signed in', async () => {
    await save_auth_session(SESSION)
    await cache_store('alpha')
    await clear_auth_session()
    raw().exec("CREATE TRIGGER keep_products BEFORE DELETE ON products BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")

    await expect(save_auth_session(STORE_B)).rejects.toMatch(/disk I\/O error/)
    expect(counts()).toEqual([1, 2, 1, 3])
    expect(await get_setting('catalogue_tenant_id')).toBe('42')
    expect(await get_auth_session()).toBeNull()
  })
})

describe('the catalogue cache', () => {
  beforeEach(() => init_database())

  it('fills the columns from the first present key, and an upsert replaces them', async () => {
    at('2024-06-01T10:00:00.000Z')
    await cache_products([
      { id: '5', title: 'Dates', product_code: 'D-1', product_barcode: '628', sale_price: '12.50', category: { id: '3' } },
      { id: 6, name: '', title: 'ignored', code: null, price: null, net_unit_price: 4, category_id: 9 },
      { id: 7 },
    ])
    await cache_customers([{ id: 1, name: null, company_name: 'Zed Co', phone: '055', phone_number: null }])
    await cache_categories([{ id: 2, title: 'Drinks' }])
    await cache_warehouses([{ id: 3 }])
    const products = raw().prepare('SELECT id, name, code, barcode, price, category_id, updated_at FROM products').all()
    expect(products).toEqual([
      { id: 5, name: 'Dates', code: 'D-1', barcode: '628', price: 12.5, category_id: 3, updated_at: '2024-06-01T10:00:00.000Z' },
      { id: 6, name: '', code: null, barcode: null, price: 4, category_id: 9, updated_at: '2024-06-01T10:00:00.000Z' },
      { id: 7, name: '', code: null, barcode: null, price: 0, category_id: null, updated_at: '2024-06-01T10:00:00.000Z' },
    ])
    expect(raw().prepare('SELECT name, phone, email FROM customers').get()).toEqual({ name: 'Zed Co', phone: '055', email: null })
    expect(raw().prepare('SELECT name FROM categories').get()).toEqual({ name: 'Drinks' })
    expect(raw().prepare('SELECT name FROM warehouses').get()).toEqual({ name: '' })
    // The payload keeps the record exactly as sent, numeric-text price included.
    expect((await load_cached_products()).find((p) => Number(p.id) === 5)?.sale_price).toBe('12.50')

    at('2024-06-02T10:00:00.000Z')
    await cache_products([{ id: 5, name: 'Dates Premium', price: 20, warehouses: [{ warehouse_id: 1, qty: 3 }] }])
    expect(raw().prepare('SELECT name, code, price, category_id, updated_at FROM products WHERE id = 5').get()).toEqual({
      name: 'Dates Premium',
      code: null,
      price: 20,
      category_id: null,
      updated_at: '2024-06-02T10:00:00.000Z',
    })
    expect(raw().prepare('SELECT COUNT(*) AS n FROM products').get()).toEqual({ n: 3 })
  })

  it('loads in plain byte order of the name, with every key as cached', async () => {
    await cache_customers([
      { id: 1, name: 'beta' },
      { id: 2, name: 'Alpha' },
      { id: 3, name: 'عميل' },
      { id: 4, company_name: 'Zulu', extra: { nested: [1, 2] } },
      { id: 5, name: '' },
      { id: 6, name: 'alpha' },
    ])
    const names = (await load_cached_customers()).map((c) => c.name ?? c.company_name)
    expect(names).toEqual(['', 'Alpha', 'Zulu', 'alpha', 'beta', 'عميل'])
    expect((await load_cached_customers()).find((c) => c.id === 4)).toEqual({
      id: 4,
      company_name: 'Zulu',
      extra: { nested: [1, 2] },
    })
  })

  it('caches a record only under an id that SQLite holds as its integer key, and skips the rest with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const largest_below = 2 ** 63 - 1024 // the largest double below 2^63
    const cases: Array<[string, unknown, number | null]> = [
      // case, id as sent, the row it is cached under (null: skipped)
      ['a number', 7, 7],
      ['a numeric text', '8', 8],
      ['a numeric text with spaces', ' 9 ', 9],
      ['a whole number written with a fraction', '10.0', 10],
      ['a text with an exponent', '1e2', 100],
      ['minus zero', -0, 0],
      ['a negative number', -3, -3],
      ['a big safe integer', Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
      ['the largest double below 2^63', largest_below, largest_below],
      ['-2^63', -(2 ** 63), -(2 ** 63)],
      ['a fraction', 1.5, null],
      ['a fraction in a text', '12.5', null],
      ['1e300', 1e300, null],
      ['2^63', 2 ** 63, null],
      ['2^63 - 1 as a text, which reads as 2^63', '9223372036854775807', null],
      ['below -2^63', -(2 ** 64), null],
      ['infinity', Infinity, null],
      ['a hex text', '0x1A', null],
      ['a boolean', true, null],
      ['a list', [5], null],
      ['a word', 'x', null],
      ['an empty text', '', null],
      ['null', null, null],
      ['no id at all', undefined, null],
    ]
    const list = cases.map(([name, id]) => (id === undefined ? { name } : { id, name }))
    await expect(cache_warehouses(list as Warehouse[])).resolves.toBeUndefined()
    const rows = raw().prepare('SELECT id, name FROM warehouses').all() as Array<{ id: number; name: string }>
    const kept = cases.filter(([, , row]) => row !== null)
    expect(new Map(rows.map((r) => [r.name, r.id]))).toEqual(new Map(kept.map(([name, , row]) => [name, row])))
    // Each record comes back as sent (JSON has no minus zero).
    const loaded = await load_cached_warehouses()
    expect(new Map(loaded.map((w) => [w.name, w.id]))).toEqual(
      new Map(kept.map(([name, id]) => [name, JSON.parse(JSON.stringify(id)) as unknown])),
    )
    expect(warn.mock.calls).toEqual(
      cases
        .filter(([, , row]) => row === null)
        .map(([, id]) => ['Catalogue record without a 64-bit integer id skipped:', { table: 'warehouses', id: id ?? null }]),
    )
  })

  it('skips such records in every list; a list of nothing but them writes nothing; an unreadable payload fails the load', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const writers = [cache_categories, cache_warehouses, cache_customers, cache_products] as Array<
      (records: readonly Record<string, unknown>[]) => Promise<void>
    >
    for (const write of writers) await write([{ id: 1.5 }, { id: 2, name: 'kept' }, { id: '12.5' }, { id: 2 ** 63 }])
    for (const table of ['categories', 'warehouses', 'customers', 'products']) {
      expect(raw().prepare(`SELECT id FROM ${table}`).all()).toEqual([{ id: 2 }])
    }
    // Only the id is logged: customer records hold names and phones.
    await cache_customers([{ id: 'none', name: 'عميل', phone_number: '0555' }] as unknown as Customer[])
    expect(raw().prepare('SELECT COUNT(*) AS n FROM customers').get()).toEqual({ n: 1 })
    expect(JSON.stringify(vi.mocked(console.warn).mock.calls)).not.toContain('0555')
    raw().prepare('INSERT INTO categories (id, name, payload, updated_at) VALUES (3, ?, ?, ?)').run('a', '{oops', 'x')
    await cache_categories([{ id: 4, name: 'b' }])
    await expect(load_cached_categories()).rejects.toBe('column payload holds a text that is not JSON')
  })

  it('writes one timestamp per call in ISO-8601 UTC with milliseconds', async () => {
    vi.useRealTimers()
    await cache_categories(Array.from({ length: 50 }, (_, i) => ({ id: i + 1, name: `c${i}` })))
    const stamps = raw().prepare('SELECT DISTINCT updated_at AS t FROM categories').all() as { t: string }[]
    expect(stamps).toHaveLength(1)
    expect(stamps[0].t).toMatch(ISO_MS)
  })
})

// Every statement as the driver receives it, whether it ran inside a
// transaction, and how many products another connection saw at that moment.
interface Sent {
  query: string
  in_transaction: boolean
  products_seen_elsewhere: number
}

function recording_driver(inner: NodeSqlDriver, folder_of_db: string): { driver: SqlDriver; sent: Sent[] } {
  const sent: Sent[] = []
  let other: BetterSqlite3.Database | null = null
  const seen_elsewhere = () => {
    other ??= new BetterSqlite3(join(folder_of_db, 'velmora_pos.db'), { readonly: true })
    try {
      return (other.prepare('SELECT count(*) AS n FROM products').get() as { n: number }).n
    } catch {
      return -1
    }
  }
  // Answers come back later, as from the shell, while the statements run in the order sent.
  const later = <T>(answer: Promise<T>): Promise<T> =>
    new Promise((resolve, reject) =>
      answer.then(
        (value) => setTimeout(() => resolve(value), 0),
        (failure: unknown) => setTimeout(() => reject(failure), 0),
      ),
    )
  const record = (connection: string, query: string) =>
    sent.push({
      query,
      in_transaction: inner.raw(connection).inTransaction,
      products_seen_elsewhere: seen_elsewhere(),
    })
  return {
    sent,
    driver: {
      ...inner,
      execute: (connection, query, values) => {
        record(connection, query)
        return later(inner.execute(connection, query, values))
      },
      select: (connection, query, values) => {
        record(connection, query)
        return later(inner.select(connection, query, values))
      },
    },
  }
}

const products = (ids: number[], name = 'item') =>
  ids.map((id) => ({ id, name: `${name} ${id}`, code: `C${id}`, price: '2.50', warehouses: [{ warehouse_id: 1, qty: 3 }] }))
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i)

describe('caching a large list', () => {
  beforeEach(() => init_database())

  const cached = () =>
    raw().prepare('SELECT id, name, updated_at FROM products ORDER BY id').all() as {
      id: number
      name: string
      updated_at: string
    }[]

  it.each([
    ['a statement refused by a trigger', "RAISE(ABORT, 'refused by the store')", /refused by the store/],
    ['a failure after which SQLite ends the transaction itself', "RAISE(ROLLBACK, 'disk I/O error')", /disk I\/O error/],
  ])('%s ends the call with none of the list cached and the earlier rows as they were', async (_what, raise, failure) => {
    at('2024-07-01T00:00:00.000Z')
    await cache_products(products(range(151, 260), 'old'))
    const before = cached()
    raw().exec(`CREATE TRIGGER product_refused BEFORE UPDATE ON products WHEN NEW.id = 170 BEGIN SELECT ${raise}; END`)
    at('2024-07-02T00:00:00.000Z')
    await expect(cache_products(products(range(1, 300), 'new'))).rejects.toMatch(failure)
    // Also the statements sent after the failing one wrote nothing on their own.
    expect(cached()).toEqual(before)
    expect(raw().inTransaction).toBe(false)
    // The guard never outlives the call.
    await expect(cache_products(products([999]))).resolves.toBeUndefined()
  })

  it('a record refused by a constraint fails the call and caches none of it; one without a usable id is only skipped', async () => {
    driver.close_all()
    rmSync(folder, { recursive: true, force: true })
    forget_database_handle()
    // A products table from elsewhere that insists on a code.
    const db = await get_database()
    await db.execute(
      'CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, code TEXT NOT NULL, barcode TEXT, price REAL, ' +
        'category_id INTEGER, payload TEXT NOT NULL, updated_at TEXT NOT NULL)',
    )
    await init_database()
    const list = products(range(1, 250))
    list[204] = { ...list[204], code: null as unknown as string }
    await expect(cache_products(list)).rejects.toMatch(/NOT NULL constraint failed: products.code/)
    expect(cached()).toEqual([])

    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const without_id = products(range(301, 550))
    without_id[120] = { ...without_id[120], id: 'x' as unknown as number }
    without_id[121] = { ...without_id[121], id: 421.5 }
    await expect(cache_products(without_id)).resolves.toBeUndefined()
    expect(cached().map((r) => r.id)).toEqual([...range(301, 420), ...range(423, 550)])
  })

  it('writes every row of a list of several statements as its columns say, payloads as sent, with one time', async () => {
    at('2024-08-01T00:00:00.000Z')
    const list = range(1, 250).map((n) => ({
      id: n % 7 === 0 ? String(n) : n,
      ...(n % 5 === 0 ? {} : { name: `منتج "${n}" \\ ${'\u0001'}` }),
      title: `t${n}`,
      product_code: `C${n}`,
      barcode: n % 3 === 0 ? null : `62${n}`,
      price: n % 2 === 0 ? n : `${n}.25`,
      category: { id: n % 4 },
      warehouses: [{ warehouse_id: 1, qty: n % 9 }],
    }))
    await cache_products(list)
    const rows = raw()
      .prepare(
        'SELECT id, name, code, barcode, price, category_id, payload, updated_at, typeof(price) AS price_type, ' +
          'typeof(category_id) AS category_type FROM products ORDER BY id',
      )
      .all()
    expect(rows).toEqual(
      list.map((record) => ({
        id: Number(record.id),
        name: record.name ?? record.title,
        code: record.product_code,
        barcode: record.barcode,
        price: Number(record.price),
        category_id: record.category.id,
        payload: JSON.stringify(record),
        updated_at: '2024-08-01T00:00:00.000Z',
        price_type: 'real',
        category_type: 'integer',
      })),
    )
  })

  it('runs the whole call in one transaction and holds back another caller until it ends', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const recording = recording_driver(driver, folder)
    set_sql_driver(recording.driver)
    const { create_local_sale } = await import('../sync/ledger')
    const caching = cache_products(products(range(1, 1000)))
    // Issued while the list is being written: a setting and a sale.
    const setting = set_setting('printer_name', 'POS-80')
    const sale = create_local_sale({
      tenant_id: '1',
      domain: 'a.test',
      payload: { warehouse_id: 1, product_id: [5], qty: [2], net_unit_price: [4.5], grand_total: 9 },
    })
    await Promise.all([caching, setting, sale])

    const { sent } = recording
    const begin = sent.findIndex((s) => s.query === 'BEGIN')
    const commit = sent.findIndex((s) => s.query === 'COMMIT')
    // The list's transaction, then the sale's own.
    expect(sent.filter((s) => ['BEGIN', 'COMMIT', 'ROLLBACK'].includes(s.query)).map((s) => s.query)).toEqual([
      'BEGIN',
      'COMMIT',
      'BEGIN',
      'COMMIT',
    ])
    const upserts = sent.filter((s) => s.query.startsWith('INSERT INTO products'))
    expect(upserts).toHaveLength(10)
    expect(upserts.every((s) => s.in_transaction)).toBe(true)
    // Another connection sees nothing of the list until the commit.
    expect(sent.slice(begin, commit + 1).every((s) => s.products_seen_elsewhere === 0)).toBe(true)
    const others = sent.filter((s) => /app_settings|sales|sale_items|sync_queue/.test(s.query))
    expect(others).toHaveLength(4)
    for (const statement of others) {
      expect(sent.indexOf(statement)).toBeGreaterThan(commit)
      expect(statement.in_transaction).toBe(!statement.query.includes('app_settings'))
      expect(statement.products_seen_elsewhere).toBe(1000)
    }
    expect(await get_setting('printer_name')).toBe('POS-80')
    expect(raw().prepare('SELECT count(*) AS n FROM sync_queue').get()).toEqual({ n: 1 })
  })
})

describe('a list the database cannot take', () => {
  beforeEach(() => init_database())

  const names = () =>
    (raw().prepare('SELECT id, name FROM products ORDER BY id').all() as { id: number; name: string }[]).map(
      (r) => `${r.id}:${r.name}`,
    )
  const old_list = products(range(1, 150), 'old')
  const new_list = products(range(1, 3000), 'new')

  it('a file locked by another connection leaves the cache as it was, and the next call writes the list', async () => {
    await cache_products(old_list)
    const before = names()
    // Fail at once instead of after the busy time-out.
    raw().pragma('busy_timeout = 0')
    const other = new BetterSqlite3(join(folder, 'velmora_pos.db'))
    try {
      other.exec('BEGIN IMMEDIATE')
      await expect(cache_products(new_list)).rejects.toMatch(/database is locked/)
      expect(raw().inTransaction).toBe(false)
      other.exec('ROLLBACK')
      expect(names()).toEqual(before)
    } finally {
      other.close()
    }
    await cache_products(new_list)
    expect(names()).toHaveLength(3000)
  })

  it('a full disk in the middle of the list leaves the cache as it was, none of the list in it', async () => {
    await cache_products(old_list)
    const before = names()
    // Room for a part of the list only: SQLite fails as on a full disk.
    const pages = raw().pragma('page_count', { simple: true }) as number
    raw().pragma(`max_page_count = ${pages + 20}`)
    await expect(cache_products(new_list)).rejects.toMatch(/database or disk is full/)
    expect(raw().inTransaction).toBe(false)
    expect(names()).toEqual(before)
    raw().pragma('max_page_count = 1073741823')
    await cache_products(new_list)
    expect(names()).toHaveLength(3000)
  })
})

describe('transactions', () => {
  beforeEach(() => init_database())

  const setting_keys = () =>
    (raw().prepare('SELECT key FROM app_settings ORDER BY key').all() as { key: string }[]).map((r) => r.key)

  it('a failing body rolls back and lets the statements that waited for it go', async () => {
    const recording = recording_driver(driver, folder)
    set_sql_driver(recording.driver)
    let waiting: Promise<void> | undefined
    let kept: Transaction | undefined
    const failing = with_transaction(async (tx) => {
      kept = tx
      await tx.execute("INSERT INTO app_settings VALUES ('inside', 'x', 'now', 'now')")
      waiting = set_setting('outside', 'y')
      await tx.execute("INSERT INTO app_settings VALUES ('inside', 'again', 'now', 'now')")
    })
    await expect(failing).rejects.toMatch(/UNIQUE constraint failed/)
    await waiting
    expect(setting_keys()).toEqual(['outside'])
    const order = recording.sent.map((s) => s.query.split(' ')[0])
    expect(order).toEqual(['BEGIN', 'INSERT', 'INSERT', 'ROLLBACK', 'INSERT'])
    await expect(kept?.execute('SELECT 1')).rejects.toBe('the transaction has already ended')
  })

  it('transactions and statements take their turns in the order they were issued', async () => {
    const recording = recording_driver(driver, folder)
    set_sql_driver(recording.driver)
    const db = await get_database()
    const first = with_transaction(async (tx) => {
      await tx.execute("INSERT INTO app_settings VALUES ('a', '1', 'now', 'now')")
      return 'first'
    })
    const between = db.execute("INSERT INTO app_settings VALUES ('b', '1', 'now', 'now')")
    const second = with_transaction((tx) => tx.select<{ n: number }>('SELECT count(*) AS n FROM app_settings'))
    const after = db.select<{ n: number }>('SELECT count(*) AS n FROM app_settings')
    expect(await first).toBe('first')
    await between
    expect(await second).toEqual([{ n: 2 }])
    expect(await after).toEqual([{ n: 2 }])
    expect(recording.sent.map((s) => `${s.query.split(' ')[0]}${s.in_transaction ? '*' : ''}`)).toEqual([
      'BEGIN',
      'INSERT*',
      'COMMIT*',
      'INSERT',
      'BEGIN',
      'SELECT*',
      'COMMIT*',
      'SELECT',
    ])
  })
})
