import { execFile } from 'node:child_process'
import { describe, expect, it } from 'vitest'
import { program_window } from './harness'

describe('the program window', () => {
  const program = program_window()

  it('serves the pages from the built-in origin into an 800 × 600 view', async () => {
    expect(await program.app.title()).toBe('velmora-pos')
    expect(await program.app.url()).toMatch(/^velmora:\/\/localhost\//)
    const size = await program.app.execute<{ w: number; h: number }>('return { w: window.innerWidth, h: window.innerHeight }')
    expect(size).toEqual({ w: 800, h: 600 })
    const served = await program.app.run<{ status: number; type: string }>(
      `const r = await fetch('/fonts/Tajawal-Regular.ttf'); return { status: r.status, type: r.headers.get('content-type') }`,
    )
    expect(served).toEqual({ status: 200, type: 'font/ttf' })
    // A path without a file falls back to index.html; a path that is refused answers 404.
    const fallback = await program.app.run<string | null>(`return (await fetch('/pos')).headers.get('content-type')`)
    expect(fallback).toBe('text/html')
    const refused = await program.app.run<number>(`return (await fetch('/assets%5Cindex.js')).status`)
    expect(refused).toBe(404)
  })

  it('shows the product name as the title of the real window, whatever the page is titled', async () => {
    // The window as the X server holds it, beside the page's own <title>.
    const tree = await new Promise<string>((ok, fail) =>
      execFile('xwininfo', ['-root', '-tree', '-display', program.app.display], (error, stdout) =>
        error ? fail(error) : ok(stdout),
      ),
    )
    const shown = tree.split('\n').filter((line) => /\b800x600\+/.test(line))
    expect(shown).toHaveLength(1)
    expect(shown[0]).toMatch(/^\s*0x[0-9a-f]+ "VELMORA POS": /)
    expect(await program.app.title()).toBe('velmora-pos')
  })

  it('places the platform name in the page, frozen', async () => {
    const platform = await program.app.execute<string>(
      `try { window.__VELMORA_PLATFORM__ = 'other' } catch (e) {} return window.__VELMORA_PLATFORM__`,
    )
    expect(platform).toBe('linux')
  })

  it('answers native commands and refuses what it must', async () => {
    expect(await program.app.invoke('no_such_command')).toEqual({ error: 'Command no_such_command not found' })
    expect(await program.app.invoke('plugin:os|platform')).toEqual({ error: 'Command plugin:os|platform not allowed by ACL' })
    const listed = await program.app.invoke('test_terminal_connection', { portName: 'COM3', baudRate: 9600.5 })
    expect(listed.error).toBe(
      'invalid args `baudRate` for command `test_terminal_connection`: invalid type: floating point `9600.5`, expected u32',
    )
    const opened = await program.app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })
    expect(opened).toEqual({ error: 'Not allowed to open url file:///etc/passwd' })
  })

  it('gives every call its own answer, one call after another and many at once, refusals among them', async () => {
    // Through the page's own invoke and the bridge's script, as the screens call.
    const wrong = await program.app.run<string[]>(
      `const invoke = window.__velmora_test__.invoke;
       const db = await invoke('plugin:sql|load', { db: 'sqlite:answers.db' });
       const ask = (i) => i % 3 === 2
         ? invoke('no_such_' + i).then((v) => 'answered ' + JSON.stringify(v), (e) => e === 'Command no_such_' + i + ' not found' ? null : 'refused ' + e)
         : invoke('plugin:sql|select', { db, query: 'select ? as n', values: [i] })
             .then((rows) => (rows[0] && rows[0].n === i ? null : i + ': ' + JSON.stringify(rows)), (e) => i + ': ' + e);
       const wrong = [];
       for (let i = 0; i < 300; i++) { const w = await ask(i); if (w) wrong.push(w); }
       const together = await Promise.all(Array.from({ length: 300 }, (_, i) => ask(1000 + i)));
       return wrong.concat(together.filter(Boolean));`,
    )
    expect(wrong).toEqual([])
  })
})
