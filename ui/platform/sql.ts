// The pages' side of the shell's SQL service. Values are always bound as
// parameters; a failure is the service's bare text (SQLite's own message).
import { invoke, invoke_text } from './invoke'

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

// A select's rows come in parts of some hundreds of kilobytes: each answer is
// a line naming the select while parts remain (empty on the last), then the
// part's JSON array of rows. Two reads wait ahead of the part being parsed,
// so the native side writes and sends the next parts meanwhile; the one left
// over when the last part comes is refused, and nothing waits on it.
const READS_AHEAD = 2

async function select_in_parts(db: string, query: string, values: SqlValue[], json_columns?: readonly string[]): Promise<Row[]> {
  const args: Record<string, unknown> = { db, query, values, inParts: true }
  if (json_columns) args.jsonColumns = json_columns
  const rows: Row[] = []
  const ahead: Array<Promise<string>> = []
  let answer = await invoke_text('plugin:sql|select', args)
  for (;;) {
    const line = answer.indexOf('\n')
    while (line > 0 && ahead.length < READS_AHEAD) {
      const read = invoke_text('plugin:sql|select', { db, nextPart: answer.slice(0, line) })
      read.catch(() => {})
      ahead.push(read)
    }
    for (const row of JSON.parse(answer.slice(line + 1)) as Row[]) rows.push(row)
    if (line <= 0) return rows
    answer = await ahead.shift()!
  }
}

const shell_driver: SqlDriver = {
  load: (db) => invoke<string>('plugin:sql|load', { db }),
  execute: (db, query, values) => invoke<QueryResult>('plugin:sql|execute', { db, query, values }),
  select: select_in_parts,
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
