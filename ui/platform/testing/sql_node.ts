// The SQL interface of the pages over better-sqlite3, for page tests on real
// SQLite files. Mirrors the shell's service: "sqlite:NAME" is a file NAME in
// the given folder, WAL on new files, foreign keys on, positional values,
// failures as SQLite's bare message, and the statements it refuses refused
// with its texts.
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

// What the service refuses, told here by the statement's first words (the
// service asks SQLite itself): null when the statement may run.
function refusal(query: string): string | null {
  const head = query.replace(/^(?:\s+|--[^\n]*(?:\n|$)|\/\*[\s\S]*?\*\/)*/, '')
  const word = /^[a-z_]+/i.exec(head)?.[0].toUpperCase()
  if (word === 'ATTACH' || word === 'DETACH' || word === 'VACUUM') return `${word} is not allowed`
  if (/\bload_extension\s*\(/i.test(query)) return 'load_extension is not allowed'
  const table = /\bpragma_(\w+)/i.exec(query)
  if (table && !OWN_PRAGMAS.has(table[1].toLowerCase())) return `PRAGMA ${table[1]} is not allowed`
  if (word !== 'PRAGMA') return null
  const [, name = '', value] = /^PRAGMA\s+(?:\w+\s*\.\s*)?(\w+)\s*(?:=\s*|\(\s*)?['"]?([\w-]+)?/i.exec(head) ?? []
  const own = OWN_PRAGMAS.get(name.toLowerCase())
  if (own === undefined) return `PRAGMA ${name} is not allowed`
  if (value !== undefined && value.toLowerCase() !== own) return `PRAGMA ${name} = ${value} is not allowed`
  return null
}

function refuse_beyond_the_database(query: string): void {
  const refused = refusal(query)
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
        refuse_beyond_the_database(query)
        const info = handle(connection).prepare(query).run(...bind(values))
        return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) }
      }),
    select: (connection, query, values, json_columns) =>
      guarded((): Row[] => {
        refuse_beyond_the_database(query)
        const rows = handle(connection).prepare(query).all(...bind(values)) as Row[]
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
