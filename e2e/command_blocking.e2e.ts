// Native command bodies run to their end on the window's thread: a database
// call made while a terminal exchange waits out its reply window is answered
// only after the exchange has answered.
import { spawn, type ChildProcess } from 'node:child_process'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, Display } from './harness'

// A pseudo-terminal whose far side stays open and silent; prints the port's path.
const SILENT_TERMINAL = `
import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
os.close(slave)
while True:
    time.sleep(3600)
`

describe('a command that blocks', () => {
  let display: Display
  let app: App
  let terminal: ChildProcess
  let port: string

  beforeAll(async () => {
    terminal = spawn('python3', ['-c', SILENT_TERMINAL], { stdio: ['ignore', 'pipe', 'inherit'] })
    port = await new Promise<string>((ok) => terminal.stdout!.once('data', (chunk) => ok(String(chunk).trim())))
    display = await Display.start()
    app = await App.launch(display)
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
    terminal?.kill()
  })

  it('holds the other calls of the page until it has answered', async () => {
    const order = await app.run<string[]>(
      `${BRIDGE_CALL}
       const call = bridge_call;
       const db = JSON.parse(await call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
       const order = [];
       const exchange = call('terminal_write_test', { portName: args[0], baudRate: 9600, timeoutMs: 800 })
         .then((answer) => order.push('exchange:' + JSON.parse(answer).response_received));
       // Sent while the exchange waits for a reply that never comes.
       await new Promise((r) => setTimeout(r, 100));
       const query = call('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] }).then(() => order.push('select'));
       await Promise.all([exchange, query]);
       return order;`,
      port,
    )
    expect(order).toEqual(['exchange:false', 'select'])
  })
})
