// The pages' side of the shell's SQL service. Values are always bound as
// parameters; a failure is the service's bare text (SQLite's own message).
import { invoke } from './invoke'

export type SqlValue = string | number | null
export type Row = Record<string, unknown>

export interface QueryResult {
  rowsAffected: number
  lastInsertId: number | null
}

// How statements reach a database: the shell in the program, better-sqlite3 in tests.
export interface SqlDriver {
  load(connection: string): Promise<string>
  execute(connection: string, query: string, values: SqlValue[]): Promise<QueryResult>
  select(connection: string, query: string, values: SqlValue[]): Promise<Row[]>
  close(connection: string): Promise<boolean>
}

const shell_driver: SqlDriver = {
  load: (db) => invoke<string>('plugin:sql|load', { db }),
  execute: (db, query, values) => invoke<QueryResult>('plugin:sql|execute', { db, query, values }),
  select: (db, query, values) => invoke<Row[]>('plugin:sql|select', { db, query, values }),
  close: (db) => invoke<boolean>('plugin:sql|close', { db }),
}

let driver: SqlDriver = shell_driver

export function set_sql_driver(next: SqlDriver | null): void {
  driver = next ?? shell_driver
}

export class Database {
  constructor(readonly connection: string) {}

  execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    return driver.execute(this.connection, query, values)
  }

  select<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return driver.select(this.connection, query, values) as Promise<T[]>
  }

  close(): Promise<boolean> {
    return driver.close(this.connection)
  }
}

// "sqlite:NAME" opens NAME in the per-user configuration folder.
export async function load(connection: string): Promise<Database> {
  return new Database(await driver.load(connection))
}
