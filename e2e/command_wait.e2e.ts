// Native commands wait on their devices away from the window's thread: a
// database call made while a terminal exchange waits out its reply window is
// answered at once, and closing the window while the exchange waits ends the
// program cleanly: the exchange stops waiting.
import type { ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, Display, PROGRAM, remove_folder, silent_terminal } from './harness'

// A program that starts the test build and, once it has ended, writes its exit status to `status`.
function status_recording_program(folder: string): { binary: string; status: string } {
  const binary = join(folder, 'program-with-status')
  const status = join(folder, 'status')
  writeFileSync(binary, `#!/bin/sh\n'${PROGRAM}' "$@"\necho $? > '${status}.part' && mv '${status}.part' '${status}'\n`, { mode: 0o755 })
  return { binary, status }
}

describe('a command that waits on a device', () => {
  let display: Display
  let terminal: ChildProcess
  let port: string

  beforeAll(async () => {
    const pty = await silent_terminal()
    terminal = pty.child
    port = pty.port
    display = await Display.start()
  })

  afterAll(async () => {
    await display?.stop()
    terminal?.kill()
  })

  it('leaves the window answering the other calls of the page meanwhile', async () => {
    const app = await App.launch(display)
    try {
      const seen = await app.run<{ order: string[]; select_ms: number }>(
        `${BRIDGE_CALL}
         const call = bridge_call;
         const db = JSON.parse(await call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
         const order = [];
         const exchange = call('terminal_write_test', { portName: args[0], baudRate: 9600, timeoutMs: 2000 })
           .then((answer) => order.push('exchange:' + JSON.parse(answer).response_received));
         // Sent while the exchange waits for a reply that never comes.
         await new Promise((r) => setTimeout(r, 200));
         const sent = performance.now();
         let select_ms = 0;
         const query = call('plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] }).then(() => {
           select_ms = performance.now() - sent;
           order.push('select');
         });
         await Promise.all([exchange, query]);
         return { order, select_ms };`,
        port,
      )
      expect(seen.order).toEqual(['select', 'exchange:false'])
      expect(seen.select_ms).toBeLessThan(1000)
    } finally {
      await app.close()
    }
  })

  it('ends the program with status 0 when the window closes while the exchange waits', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-exit-'))
    const program = status_recording_program(folder)
    const app = await App.launch(display, { binary: program.binary })
    try {
      await app.modules_ready()
      await app.run(
        `const invoke = window.__velmora_test__.invoke;
         // The first waits out its window; the second is queued behind it and let go with the window.
         for (const timeoutMs of [3000, 10000]) {
           invoke('terminal_write_test', { portName: args[0], baudRate: 9600, timeoutMs }).catch(() => {});
         }
         await new Promise((r) => setTimeout(r, 300));`,
        port,
      )
      const closed = performance.now()
      await app.close_window()
      const status = await app.wait_until(
        async () => (existsSync(program.status) ? readFileSync(program.status, 'utf8').trim() : undefined),
        'the program to end',
        20000,
      )
      const after_ms = performance.now() - closed
      expect(status).toBe('0')
      // The running exchange stops waiting out the 2.7 s left of its window; the queued one, of 10 s, never ran.
      expect(after_ms).toBeLessThan(5500)
      expect(app.logs.join('')).not.toMatch(/terminate called|AddressSanitizer|runtime error|Segmentation/)
    } finally {
      await app.close()
      remove_folder(folder)
    }
  })
})
