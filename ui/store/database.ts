// The one database handle of the page, opened on first use and shared by
// every repository. A failed open keeps nothing, so the next call tries again.
//
// Statements reach the SQL service in the order they are issued, and the
// service runs them in that order. A transaction holds the connection from its
// BEGIN to its COMMIT or ROLLBACK: a statement of any other caller issued
// meanwhile waits here, and the waiting ones go out in their order as soon as
// it ends. With no transaction held a statement goes out at once.
import { load, type Database as Connection, type QueryResult, type Row, type SqlValue } from '../platform/sql'
import { SCHEMA_STATEMENTS } from './schema'

export const DATABASE_CONNECTION = 'sqlite:velmora_pos.db'

// What every repository holds: statements outside any transaction.
export interface Database {
  readonly connection: string
  execute(query: string, values?: SqlValue[]): Promise<QueryResult>
  select<T = Row>(query: string, values?: SqlValue[], json_columns?: readonly string[]): Promise<T[]>
  close(): Promise<boolean>
}

// Statements inside one transaction; refused once it has ended.
export interface Transaction {
  execute(query: string, values?: SqlValue[]): Promise<QueryResult>
  select<T = Row>(query: string, values?: SqlValue[], json_columns?: readonly string[]): Promise<T[]>
}

let connection: Connection | null = null
let handle: Database | null = null

// The lock: `held` while a transaction runs; `waiting` holds, in issue order,
// the statements and transactions that came meanwhile (empty when not held).
interface Turn {
  transaction: boolean
  start: () => void
}
let held = false
let waiting: Turn[] = []

function take_turn(transaction: boolean, start: () => void): void {
  if (held) {
    waiting.push({ transaction, start })
    return
  }
  held = transaction
  start()
}

// Sends the waiting statements one after the other, without awaiting their
// answers, up to the next waiting transaction, which then holds the lock.
function release(): void {
  held = false
  while (!held && waiting.length > 0) {
    const next = waiting.shift() as Turn
    held = next.transaction
    next.start()
  }
}

function outside<T>(send: () => Promise<T>): Promise<T> {
  if (!held) return send()
  return new Promise<T>((resolve, reject) =>
    take_turn(false, () => {
      try {
        send().then(resolve, reject)
      } catch (failure) {
        reject(failure)
      }
    }),
  )
}

function gated(opened: Connection): Database {
  return {
    connection: opened.connection,
    execute: (query, values = []) => outside(() => opened.execute(query, values)),
    select: <T = Row>(query: string, values: SqlValue[] = [], json_columns?: readonly string[]) =>
      outside(() => opened.select<T>(query, values, json_columns)),
    close: () => outside(() => opened.close()),
  }
}

async function open_connection(): Promise<Connection> {
  if (connection) return connection
  const opened = await load(DATABASE_CONNECTION)
  connection = opened
  handle = gated(opened)
  return opened
}

export async function get_database(): Promise<Database> {
  await open_connection()
  return handle as Database
}

// Runs `body` between BEGIN and COMMIT, ROLLBACK when it fails; its statements go through `tx`.
// Never call the shared handle or another transaction from inside the body: they wait for it to end.
export async function with_transaction<T>(body: (tx: Transaction) => Promise<T>): Promise<T> {
  // With the handle already open the turn is taken at the call itself.
  const db = connection ?? (await open_connection())
  await new Promise<void>((start) => take_turn(true, start))
  let open = true
  const inside = <R>(send: () => Promise<R>): Promise<R> =>
    open ? send() : Promise.reject('the transaction has already ended')
  const tx: Transaction = {
    execute: (query, values = []) => inside(() => db.execute(query, values)),
    select: <R = Row>(query: string, values: SqlValue[] = [], json_columns?: readonly string[]) =>
      inside(() => db.select<R>(query, values, json_columns)),
  }
  try {
    await db.execute('BEGIN', [])
    let result: T
    try {
      result = await body(tx)
    } catch (failure) {
      open = false
      await rollback(db)
      throw failure
    }
    open = false
    try {
      await db.execute('COMMIT', [])
    } catch (failure) {
      await rollback(db)
      throw failure
    }
    return result
  } finally {
    open = false
    release()
  }
}

// SQLite may have ended the transaction itself (disk full, I/O error); then there is nothing to undo.
async function rollback(db: Connection): Promise<void> {
  await db.execute('ROLLBACK', []).catch(() => undefined)
}

// Runs the schema statement by statement; the first failure ends it, leaving
// the earlier statements done and the later ones not run.
export async function init_database(): Promise<void> {
  const db = await get_database()
  for (const statement of SCHEMA_STATEMENTS) {
    await db.execute(statement, [])
  }
  console.info('SQLite database initialized')
}

// Tests start each case with no handle and no lock, as a fresh page does.
export function forget_database_handle(): void {
  connection = null
  handle = null
  held = false
  waiting = []
}
