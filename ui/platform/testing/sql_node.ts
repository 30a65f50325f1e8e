// The SQL interface of the pages over better-sqlite3, for page tests on real
// SQLite files. Mirrors the shell's service: "sqlite:NAME" is a file NAME in
// the given folder, WAL on new files, foreign keys on, positional values,
// failures as SQLite's bare message.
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
        const info = handle(connection).prepare(query).run(...bind(values))
        return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) }
      }),
    select: (connection, query, values, json_columns) =>
      guarded((): Row[] => {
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
