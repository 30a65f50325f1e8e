// What a script in the pages could try through the SQL and HTTP services, if
// one ever ran there: reach a file beyond the program's database, or make one
// request read as two on the back office. Each is refused with its text, and
// what the pages themselves do still works; under a Turkish locale too, where
// the C library does not lower 'I' to 'i'.
import BetterSqlite3 from 'better-sqlite3'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync } from 'node:fs'
import { createServer, type Server, type Socket } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, DEMO_PORT, Display, remove_folder } from './harness'

interface Seen {
  connection: number
  line: string
}

// In the back office's place on its port: reads each request by its
// Content-Length, as a back office does, answers it with its own path on a
// kept-alive connection, and writes down every request line with the number
// of the connection it came on.
function raw_back_office(seen: Seen[]): Promise<Server> {
  let connections = 0
  const server = createServer((socket: Socket) => {
    const connection = ++connections
    let buffer = Buffer.alloc(0)
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk])
      for (;;) {
        const end = buffer.indexOf('\r\n\r\n')
        if (end === -1) return
        const head = buffer.subarray(0, end).toString('latin1')
        const length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(head)?.[1] ?? 0)
        if (buffer.length < end + 4 + length) return
        buffer = buffer.subarray(end + 4 + length)
        const line = head.split('\r\n')[0]
        seen.push({ connection, line })
        const path = line.split(' ')[1] ?? ''
        socket.write(`HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(path)}\r\n\r\n${path}`)
      }
    })
    socket.on('error', () => undefined)
  })
  return new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(DEMO_PORT, '127.0.0.1', () => ok(server))
  })
}

// For page scripts after BRIDGE_CALL: settle(p) answers 'answered VALUE' or
// the failure text; exchange(method, path, headers, body) makes one exchange
// as the pages make it (args[0] is the base URL) and answers its status and
// its whole body as text.
const PAGE_EXCHANGE = `const settle = (p) => p.then((v) => 'answered ' + v, (e) => String(e));
const exchange = async (method, path, headers, body = null) => {
  const rid = JSON.parse(await bridge_call('plugin:http|fetch', { clientConfig: { method, url: args[0] + path, headers, body } }));
  const head = JSON.parse(await bridge_call('plugin:http|fetch_send', { rid }));
  let text = '';
  for (;;) {
    const chunk = await bridge_call('plugin:http|fetch_read_body', { rid: head.rid });
    text += chunk.slice(1);
    if (chunk[0] === 'T' || chunk[0] === 'B') return head.status + ' ' + text;
  }
};`

describe('the services reach only what the pages need', () => {
  let display: Display
  let app: App
  let back_office: Server
  const seen: Seen[] = []
  let folder: string

  beforeAll(async () => {
    back_office = await raw_back_office(seen)
    folder = mkdtempSync(join(tmpdir(), 'velmora-privilege-'))
    display = await Display.start()
    app = await App.launch(display)
    await app.modules_ready()
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
    await new Promise((ok) => back_office?.close(ok))
    if (folder) remove_folder(folder)
  })

  it('refuses ATTACH, VACUUM INTO, writable_schema and load_extension with their texts, and writes no file', async () => {
    // Another program's database, which must stay as it was.
    const other = join(folder, 'other.db')
    const seeded = new BetterSqlite3(other)
    seeded.exec("CREATE TABLE secrets (v TEXT); INSERT INTO secrets VALUES ('kept')")
    seeded.close()
    const before = readFileSync(other)
    const login_script = join(folder, '.xsessionrc')

    const answers = await app.run<Record<string, string>>(
      `${BRIDGE_CALL}
       const settle = (p) => p.then((v) => 'answered ' + v, (e) => String(e));
       const db = JSON.parse(await bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
       const run = (query, values = []) => settle(bridge_call('plugin:sql|execute', { db, query, values }));
       const shell_table = '"\\nxmessage owned\\ntouch /tmp/owned\\n"';
       return {
         attach_memory: await run("ATTACH DATABASE ':memory:' AS m"),
         table_there: await run('CREATE TABLE m.' + shell_table + ' (x)'),
         vacuum_there: await run('VACUUM m INTO ?', [args[0]]),
         table_here: await run('CREATE TABLE ' + shell_table + ' (x)'),
         vacuum_into: await run('VACUUM INTO ?', [args[0]]),
         vacuum: await run('VACUUM'),
         attach_other: await run('ATTACH DATABASE ? AS other', [args[1]]),
         read_other: await settle(bridge_call('plugin:sql|select', { db, query: 'SELECT v FROM other.secrets', values: [] })),
         writable_schema: await run('PRAGMA writable_schema = ON'),
         synchronous: await run('PRAGMA synchronous = OFF'),
         load_extension: await settle(bridge_call('plugin:sql|select', { db, query: "SELECT load_extension('libm.so.6')", values: [] })),
       };`,
      login_script,
      other,
    )
    expect(answers).toEqual({
      attach_memory: 'ATTACH is not allowed',
      table_there: 'unknown database m',
      vacuum_there: 'unknown database m',
      table_here: expect.stringMatching(/^answered /),
      vacuum_into: 'VACUUM is not allowed',
      vacuum: 'VACUUM is not allowed',
      attach_other: 'ATTACH is not allowed',
      read_other: 'no such table: other.secrets',
      writable_schema: 'PRAGMA writable_schema is not allowed',
      synchronous: 'PRAGMA synchronous = OFF is not allowed',
      load_extension: 'load_extension is not allowed',
    })
    expect(existsSync(login_script)).toBe(false)
    expect(readFileSync(other).equals(before)).toBe(true)

    // The pages' own statements still run: the schema, a setting, a cached list in its transaction.
    const store = await app.run<{ setting: string | null; products: unknown[] }>(
      `const m = window.__velmora_test__;
       await m.store.init_database();
       await m.store.set_setting('printer_copies', '2');
       await m.store.cache_products([{ id: 1, name: 'شاي' }, { id: 2, name: 'قهوة' }]);
       return { setting: await m.store.get_setting('printer_copies'), products: await m.store.load_cached_products() };`,
    )
    expect(store).toEqual({ setting: '2', products: [{ id: 1, name: 'شاي' }, { id: 2, name: 'قهوة' }] })
  })

  it('refuses the headers fetch forbids before anything is sent, and a POST smuggles no request onto a later GET', async () => {
    const base = `http://127.0.0.1:${DEMO_PORT}/api`
    const smuggled = `GET /admin/outside-the-scope HTTP/1.1\r\nHost: 127.0.0.1:${DEMO_PORT}\r\n\r\n`
    const answers = await app.run<Record<string, string>>(
      `${BRIDGE_CALL}
       ${PAGE_EXCHANGE}
       return {
         host: await settle(exchange('GET', '/hello', [['Host', 'admin.internal']])),
         transfer_encoding: await settle(exchange('POST', '/pos/sales', [['transfer-encoding', 'chunked']], btoa('0\\r\\n\\r\\n'))),
         sec: await settle(exchange('GET', '/hello', [['Sec-Fetch-Site', 'same-origin']])),
         smuggling: await settle(exchange('POST', '/pos/sales', [['Content-Type', 'application/json'], ['Content-Length', '0']], btoa(args[1]))),
         post: await settle(exchange('POST', '/pos/sales', [['Content-Type', 'application/json']], btoa(args[1]))),
         get: await settle(exchange('GET', '/pos/products', [['Accept', 'application/json']])),
       };`,
      base,
      smuggled,
    )
    expect(answers).toEqual({
      host: 'request header Host is not allowed',
      transfer_encoding: 'request header transfer-encoding is not allowed',
      sec: 'request header Sec-Fetch-Site is not allowed',
      smuggling: 'request header Content-Length is not allowed',
      // The same body, framed by the service: the back office reads it as the body it is.
      post: 'answered 200 /api/pos/sales',
      get: 'answered 200 /api/pos/products',
    })
    // Only the two exchanges that went out reached the back office, the GET on a connection of its own.
    expect(seen.map(({ line }) => line)).toEqual(['POST /api/pos/sales HTTP/1.1', 'GET /api/pos/products HTTP/1.1'])
    expect(seen[1].connection).not.toBe(seen[0].connection)
  })
})

// GTK sets the program's locale from the environment. The locale is built for
// the test, and the program is seen to have loaded it.
describe('under a Turkish locale the HTTP service still refuses what fetch refuses', () => {
  let display: Display
  let app: App
  let back_office: Server
  const seen: Seen[] = []
  let locales: string

  beforeAll(async () => {
    locales = mkdtempSync(join(tmpdir(), 'velmora-locales-'))
    execFileSync('localedef', ['-i', 'tr_TR', '-f', 'UTF-8', join(locales, 'tr_TR.UTF-8')])
    back_office = await raw_back_office(seen)
    display = await Display.start()
    app = await App.launch(display, { env: { LC_ALL: 'tr_TR.UTF-8', LOCPATH: locales } })
    await app.modules_ready()
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
    await new Promise((ok) => back_office?.close(ok))
    if (locales) remove_folder(locales)
  })

  it('refuses TRANSFER-ENCODING and ORIGIN in capitals, a GET or HEAD with a body and TRACE, and sends none of them', async () => {
    const maps = readFileSync(`/proc/${app.program_pid()}/maps`, 'utf8')
    expect(maps).toContain(join(locales, 'tr_TR.UTF-8', 'LC_CTYPE'))

    const smuggled = `GET /admin/outside-the-scope HTTP/1.1\r\nHost: 127.0.0.1:${DEMO_PORT}\r\n\r\n`
    const answers = await app.run<Record<string, string>>(
      `${BRIDGE_CALL}
       ${PAGE_EXCHANGE}
       return {
         transfer_encoding: await settle(exchange('POST', '/pos/sales', [['TRANSFER-ENCODING', 'chunked']], btoa('0\\r\\n\\r\\n'))),
         origin: await settle(exchange('GET', '/pos/products', [['ORIGIN', 'https://shop.example']])),
         get_body: await settle(exchange('GET', '/pos/products', [], btoa(args[1]))),
         head_body: await settle(exchange('HEAD', '/pos/products', [], btoa(args[1]))),
         trace: await settle(exchange('trace', '/pos/products', [])),
         options: await settle(exchange('options', '/pos/products', [['Accept', 'application/json']])),
       };`,
      `http://127.0.0.1:${DEMO_PORT}/api`,
      smuggled,
    )
    expect(answers).toEqual({
      transfer_encoding: 'request header TRANSFER-ENCODING is not allowed',
      origin: 'request header ORIGIN is not allowed',
      get_body: 'a body is not allowed on a GET request',
      head_body: 'a body is not allowed on a HEAD request',
      trace: 'method trace is not allowed',
      options: 'answered 200 /api/pos/products',
    })
    // Only the OPTIONS went out, its method in capitals.
    expect(seen.map(({ line }) => line)).toEqual(['OPTIONS /api/pos/products HTTP/1.1'])
  })
})
