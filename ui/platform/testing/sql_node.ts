// The SQL interface of the pages over better-sqlite3, for page tests on real
// SQLite files. Mirrors the shell's service: "sqlite:NAME" is a file NAME in
// the given folder, WAL on new files, foreign keys on, positional values,
// failures as SQLite's bare message, and the statements it refuses refused
// with its texts (functions beyond its allowed list, triggers, views, virtual
// tables, ALTER, DROP of all but a temporary table, deletes from the ledger).
import BetterSqlite3 from 'better-sqlite3'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import type { QueryResult, Row, SqlDriver, SqlValue } from '../sql'

export interface NodeSqlDriver extends SqlDriver {
  // The open handle of a loaded connection, for assertions and for provoking failures.
  raw(connection: string): BetterSqlite3.Database
  close_all(): void
}

function bind(values: SqlValue[]): unknown[] {
  return values.map((v) => (typeof v === 'number' && Number.isInteger(v) ? BigInt(v) : v))
}

// The service's own settings and check: the only PRAGMAs a statement may run,
// each read or given this value.
const OWN_PRAGMAS = new Map([
  ['journal_mode', 'wal'],
  ['foreign_keys', 'on'],
  ['synchronous', 'full'],
  ['busy_timeout', '5000'],
  ['quick_check', '1'],
])

// SQLite's built-in functions that compute on their arguments alone, as the service allows them.
const ALLOWED_FUNCTIONS = new Set(
  ('abs acos acosh asin asinh atan atan2 atanh avg ceil ceiling char coalesce cos cosh count cume_dist current_date ' +
    'current_time current_timestamp date datetime degrees dense_rank exp first_value floor format glob group_concat ' +
    'hex ifnull iif instr json json_array json_array_length json_extract json_group_array json_group_object ' +
    'json_insert json_object json_patch json_quote json_remove json_replace json_set json_type json_valid julianday ' +
    'lag last_value lead length like likelihood likely ln log log10 log2 lower ltrim max min mod nth_value ntile ' +
    'nullif percent_rank pi pow power printf quote radians random randomblob rank replace round row_number rtrim ' +
    'sign sin sinh soundex sqrt strftime substr substring sum tan tanh time total trim trunc typeof unicode ' +
    'unixepoch unlikely upper zeroblob').split(' '),
)

// The ledger's tables: no statement deletes from them, nor shadows them with a temporary table.
const LEDGER_TABLE = String.raw`(?:main\s*\.\s*)?["\x60\[]?(sales|sale_items|sync_queue)\b`

// The statement with its comments blanked and, unless `literals`, the contents of its string literals.
function code_of(query: string, literals = false): string {
  return query.replace(/--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)|'(?:[^']|'')*'|"(?:[^"]|"")*"/g, (found) => {
    if (found.startsWith('-') || found.startsWith('/')) return ' '
    return literals || found.startsWith('"') ? found : "''"
  })
}

// What the service refuses, told here by the statement's text (the service
// asks SQLite itself): null when the statement may run.
function refusal(db: BetterSqlite3.Database, query: string): string | null {
  const code = code_of(query)
  const head = code.trimStart()
  const word = /^[a-z_]+/i.exec(head)?.[0].toUpperCase()
  if (word === 'ATTACH' || word === 'DETACH' || word === 'VACUUM' || word === 'ANALYZE' || word === 'REINDEX')
    return `${word} is not allowed`
  const created = /^CREATE\s+(?:(TEMP|TEMPORARY)\s+)?(TRIGGER|VIEW|VIRTUAL\s+TABLE)\b/i.exec(head)
  if (created) {
    const kind = created[2].toUpperCase().replace(/\s+/, ' ')
    return `CREATE ${created[1] ? 'TEMP ' : ''}${kind} is not allowed`
  }
  const shadow = new RegExp(String.raw`^CREATE\s+(?:TEMP|TEMPORARY)\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?${LEDGER_TABLE}`, 'i').exec(head)
  if (shadow) return `CREATE TEMP TABLE ${shadow[1].toLowerCase()} is not allowed`
  if (/^ALTER\s+TABLE\b/i.test(head)) return 'ALTER TABLE is not allowed'
  const dropped = /^DROP\s+(TABLE|INDEX|TRIGGER|VIEW)\s+(?:IF\s+EXISTS\s+)?(?:(\w+)\s*\.\s*)?["\x60[]?(\w+)/i.exec(head)
  if (dropped) {
    const [, kind, schema, name] = dropped
    const temporary =
      kind.toUpperCase() === 'TABLE' &&
      (schema?.toLowerCase() === 'temp' ||
        (schema === undefined && db.prepare("SELECT 1 FROM temp.sqlite_master WHERE type = 'table' AND name = ?").get(name)))
    if (!temporary) return `DROP ${kind.toUpperCase()} is not allowed`
  }
  const deleted = new RegExp(String.raw`\bDELETE\s+FROM\s+${LEDGER_TABLE}`, 'i').exec(code)
  if (deleted) return `DELETE FROM ${deleted[1].toLowerCase()} is not allowed`
  // A ledger row's key moved onto another's, with OR REPLACE, deletes that row.
  const updated = new RegExp(String.raw`\bUPDATE\s+(?:OR\s+\w+\s+)?${LEDGER_TABLE}\S*\s+SET\b([\s\S]*?)(?:\bWHERE\b|\bFROM\b|\bRETURNING\b|$)`, 'i').exec(code)
  const key = updated && /(?:^|[,(])\s*["\x60[]?(id|rowid|oid|_rowid_)\b/i.exec(updated[2])
  if (updated && key) return `UPDATE of ${updated[1].toLowerCase()}.${key[1].toLowerCase() === 'id' ? 'id' : 'ROWID'} is not allowed`
  // Replacing a sale deletes its lines on the way.
  if (/\b(?:INSERT\s+OR\s+REPLACE|REPLACE)\s+INTO\s+(?:main\s*\.\s*)?["\x60[]?sales\b/i.test(code))
    return 'DELETE FROM sale_items is not allowed'
  const table = /\bpragma_(\w+)/i.exec(code)
  if (table && !OWN_PRAGMAS.has(table[1].toLowerCase())) return `PRAGMA ${table[1]} is not allowed`
  for (const [, name] of code.matchAll(/([a-z_][\w$]*)\s*\(/gi)) {
    const lower = name.toLowerCase()
    if (!ALLOWED_FUNCTIONS.has(lower) && known_functions(db).has(lower)) return `${lower} is not allowed`
  }
  if (word !== 'PRAGMA') return null
  const [, name = '', value] = /^PRAGMA\s+(?:\w+\s*\.\s*)?(\w+)\s*(?:=\s*|\(\s*)?['"]?([\w-]+)?/i.exec(
    code_of(query, true).trimStart(),
  ) ?? []
  const own = OWN_PRAGMAS.get(name.toLowerCase())
  if (own === undefined) return `PRAGMA ${name} is not allowed`
  if (value !== undefined && value.toLowerCase() !== own) return `PRAGMA ${name} = ${value} is not allowed`
  return null
}

// The functions this SQLite knows, each name once: a name it does not know fails as SQLite fails it.
const functions_of = new WeakMap<BetterSqlite3.Database, Set<string>>()
function known_functions(db: BetterSqlite3.Database): Set<string> {
  let known = functions_of.get(db)
  if (!known) {
    const rows = db.prepare('SELECT DISTINCT name FROM pragma_function_list').all() as Array<{ name: string }>
    known = new Set(rows.map((row) => row.name.toLowerCase()))
    functions_of.set(db, known)
  }
  return known
}

function refuse_beyond_the_database(db: BetterSqlite3.Database, query: string): void {
  const refused = refusal(db, query)
  if (refused !== null) throw refused
}

function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export function node_sql_driver(folder: string): NodeSqlDriver {
  const handles = new Map<string, BetterSqlite3.Database>()
  const handle = (connection: string): BetterSqlite3.Database => {
    const db = handles.get(connection)
    if (!db) throw `database ${connection} not loaded`
    return db
  }
  const guarded = <T>(work: () => T): Promise<T> => {
    try {
      return Promise.resolve(work())
    } catch (error) {
      return Promise.reject(message_of(error))
    }
  }
  return {
    load: (connection) =>
      guarded(() => {
        if (!handles.has(connection)) {
          const name = connection.replace(/^sqlite:/, '')
          if (name.includes('/') || name.includes('\\') || name.includes('..')) throw 'invalid database name'
          mkdirSync(folder, { recursive: true })
          const db = new BetterSqlite3(join(folder, name))
          db.pragma('journal_mode = WAL')
          db.pragma('foreign_keys = ON')
          db.pragma('synchronous = FULL')
          db.defaultSafeIntegers(false)
          handles.set(connection, db)
        }
        return connection
      }),
    execute: (connection, query, values) =>
      guarded((): QueryResult => {
        const db = handle(connection)
        refuse_beyond_the_database(db, query)
        const info = db.prepare(query).run(...bind(values))
        return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) }
      }),
    select: (connection, query, values, json_columns) =>
      guarded((): Row[] => {
        const db = handle(connection)
        refuse_beyond_the_database(db, query)
        const rows = db.prepare(query).all(...bind(values)) as Row[]
        for (const row of rows) {
          for (const column of json_columns ?? []) {
            const cell = row[column]
            if (cell === null || cell === undefined) continue
            const refused = `column ${column} holds a text that is not JSON`
            let value: unknown
            try {
              value = typeof cell === 'string' && /^\s*[[{]/.test(cell) ? JSON.parse(cell) : undefined
            } catch {
              throw refused
            }
            if (typeof value !== 'object' || value === null) throw refused
            row[column] = value
          }
        }
        return rows
      }),
    close: (connection) =>
      guarded(() => {
        handles.get(connection)?.close()
        return handles.delete(connection)
      }),
    raw: handle,
    close_all: () => {
      for (const db of handles.values()) db.close()
      handles.clear()
    },
  }
}
