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
  // `json_columns`: columns whose text is JSON that the pages wrote (a stored
  // record); each row carries the value itself. A text that is not one object
  // or array fails the select.
  select(connection: string, query: string, values: SqlValue[], json_columns?: readonly string[]): Promise<Row[]>
  close(connection: string): Promise<boolean>
}

const shell_driver: SqlDriver = {
  load: (db) => invoke<string>('plugin:sql|load', { db }),
  execute: (db, query, values) => invoke<QueryResult>('plugin:sql|execute', { db, query, values }),
  select: (db, query, values, json_columns) =>
    invoke<Row[]>('plugin:sql|select', json_columns ? { db, query, values, jsonColumns: json_columns } : { db, query, values }),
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

  select<T = Row>(query: string, values: SqlValue[] = [], json_columns?: readonly string[]): Promise<T[]> {
    return driver.select(this.connection, query, values, json_columns) as Promise<T[]>
  }

  close(): Promise<boolean> {
    return driver.close(this.connection)
  }
}

// "sqlite:NAME" opens NAME in the per-user configuration folder.
export async function load(connection: string): Promise<Database> {
  return new Database(await driver.load(connection))
}
