// What may reach the native side: only the built-in pages in the window's top
// frame. Frames, pages of other origins and navigations get nothing, and the
// pages run no script but their own bundle. The links the pages show go to the
// system's handler exactly when a browser would open them in a new window.
import type { ChildProcess } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, BRIDGE_CALL, Display, KEY, free_port, silent_terminal } from './harness'

// The system's default handler for the four schemes, as a script that writes down what it was asked to open.
function install_recording_handler(config_home: string): string {
  const opened = join(config_home, 'opened.txt')
  const recorder = join(config_home, 'record-url.sh')
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`)
  chmodSync(recorder, 0o755)
  const applications = join(config_home, 'data', 'applications')
  mkdirSync(applications, { recursive: true })
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`)
  writeFileSync(
    join(applications, 'velmora-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${schemes.join(';')};\n`,
  )
  writeFileSync(
    join(config_home, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=velmora-test-recorder.desktop`).join('\n')}\n`,
  )
  return opened
}

function opened_urls(file: string): string[] {
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []
}

describe('what reaches the native side', () => {
  let display: Display
  let app: App
  let remote: Server
  let remote_origin: string
  const remote_requests: string[] = []
  let terminal: ChildProcess
  let port_path: string
  let opened_file: string

  beforeAll(async () => {
    // A site of another origin, which must never be asked for anything.
    const port = await free_port()
    remote = createServer((request, response) => {
      remote_requests.push(request.url ?? '')
      response.writeHead(200, { 'Content-Type': 'text/html' })
      response.end('<script>window.webkit.messageHandlers.velmora.postMessage("")</script>')
    })
    await new Promise<void>((ok) => remote.listen(port, '127.0.0.1', ok))
    remote_origin = `http://127.0.0.1:${port}`
    const pty = await silent_terminal()
    terminal = pty.child
    port_path = pty.port

    display = await Display.start()
    const config_home = mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
    opened_file = install_recording_handler(config_home)
    app = await App.launch(display, { config_home })
    await app.modules_ready()
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
    terminal?.kill()
    await new Promise((ok) => remote?.close(ok))
  })

  async function connected(): Promise<boolean> {
    const status = await app.invoke('terminal_connection_status')
    return (status.value as { connected: boolean }).connected
  }

  it('runs no script but the bundle: no inline, evaluated or foreign script, and the handler is out of reach', async () => {
    const found = await app.run<Record<string, unknown>>(
      `const found = {};
       found.policy = (await fetch('/')).headers.get('content-security-policy');
       found.handler = typeof window.webkit?.messageHandlers?.velmora;
       try { eval('1'); found.eval = 'ran'; } catch (e) { found.eval = e.name; }
       const inline = document.createElement('script');
       inline.textContent = 'window.__inline_ran = true';
       document.head.append(inline);
       const foreign = document.createElement('script');
       foreign.src = args[0] + '/foreign.js';
       found.foreign = await new Promise((done) => {
         foreign.onload = () => done('loaded');
         foreign.onerror = () => done('refused');
         document.head.append(foreign);
       });
       found.inline = window.__inline_ran === true;
       found.fetch = await fetch(args[0] + '/data').then(() => 'fetched', () => 'refused');
       return found;`,
      remote_origin,
    )
    expect(found).toMatchObject({ handler: 'undefined', eval: 'EvalError', inline: false, foreign: 'refused', fetch: 'refused' })
    expect(found.policy).toContain("script-src 'self';")
    expect(found.policy).toContain("frame-src 'none'")
    expect(found.policy).toContain("frame-ancestors 'none'")
    expect(remote_requests).toEqual([])
    // The page's own bundle, styles and fonts still load under it.
    await app.wait_for_element('#app > *')
    const fonts = await app.run<string[]>(
      `return (await document.fonts.load('700 16px Tajawal')).map((face) => face.family + ' ' + face.status)`,
    )
    expect(fonts).toEqual(['Tajawal loaded'])
  })

  it('answers nothing that a frame sends: an about:blank frame, a srcdoc frame, a frame of another origin', async () => {
    const refused = "refused: only the main window's top frame may call it"
    const from_frames = await app.run<Record<string, string>>(
      `${BRIDGE_CALL}
       const settle = (p) => p.then((v) => 'answered ' + v, (e) => String(e));
       const frame = (setup) => new Promise((done) => {
         const f = document.createElement('iframe');
         setup(f);
         f.onload = () => done(f);
         document.body.append(f);
         setTimeout(() => done(f), 1000);
       });
       const db = JSON.parse(await bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' }));
       await bridge_call('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS frame_check (n INTEGER)', values: [] });
       const blank = await frame(() => {});
       const srcdoc = await frame((f) => { f.srcdoc = '<script>parent.__srcdoc_ran = true</script>'; });
       const remote = await frame((f) => { f.src = args[0] + '/framed'; });
       const out = {};
       for (const [name, f] of [['blank', blank], ['srcdoc', srcdoc], ['remote', remote]]) {
         const w = f.contentWindow;
         out[name + '_command'] = await settle(bridge_call('connect_terminal', { portName: args[1], baudRate: 9600 }, w));
         out[name + '_sql'] = await settle(bridge_call('plugin:sql|execute', { db, query: 'INSERT INTO frame_check VALUES (1)', values: [] }, w));
         f.remove();
       }
       out.srcdoc_ran = String(window.__srcdoc_ran === true);
       out.rows = await bridge_call('plugin:sql|select', { db, query: 'SELECT count(*) AS n FROM frame_check', values: [] });
       return out;`,
      remote_origin,
      port_path,
    )
    expect(from_frames.blank_command).toBe(`Command connect_terminal ${refused}`)
    expect(from_frames.blank_sql).toBe(`Command plugin:sql|execute ${refused}`)
    // The srcdoc and the remote frame never get a document of their own: the bridge is not even there.
    for (const name of ['srcdoc', 'remote']) {
      for (const kind of ['command', 'sql']) {
        expect([`Command ${kind === 'sql' ? 'plugin:sql|execute' : 'connect_terminal'} ${refused}`, 'the native bridge is not available']).toContain(
          from_frames[`${name}_${kind}`],
        )
      }
    }
    expect(from_frames.srcdoc_ran).toBe('false')
    expect(JSON.parse(from_frames.rows)).toEqual([{ n: 0 }])
    expect(await connected()).toBe(false)
    expect(remote_requests).toEqual([])
  })

  it('never leaves the built-in pages for another origin, whatever the page tries', async () => {
    const start = await app.url()
    await app.run(
      `const wait = () => new Promise((r) => setTimeout(r, 300));
       window.open(args[0] + '/opened-window'); await wait();
       const a = document.createElement('a'); a.href = args[0] + '/followed-link'; document.body.append(a); a.click(); a.remove(); await wait();
       const form = document.createElement('form'); form.action = args[0] + '/posted-form'; form.method = 'post';
       document.body.append(form); form.submit(); form.remove(); await wait();
       location.href = args[0] + '/assigned-location'; await wait();`,
      remote_origin,
    )
    await new Promise((r) => setTimeout(r, 500))
    expect(await app.url()).toBe(start)
    expect(remote_requests).toEqual([])
    expect((await app.invoke('terminal_connection_status')).value).toMatchObject({ connected: false })
  })

  it('opens a link in the system handler exactly when it would open a new window, for the four schemes', async () => {
    const cases: Array<{ href: string; target?: string; keys?: string[]; handled?: boolean; inner?: boolean; opens: boolean }> = [
      { href: 'https://opened.example/new-window', target: '_blank', opens: true },
      { href: 'https://kept.example/same-window', opens: false },
      { href: 'https://opened.example/with-ctrl', keys: [KEY.control], opens: true },
      { href: 'http://opened.example/with-shift', keys: [KEY.shift], opens: true },
      { href: 'https://kept.example/with-alt', target: '_blank', keys: [KEY.alt], opens: false },
      { href: 'https://kept.example/with-meta', target: '_blank', keys: [KEY.meta], opens: false },
      { href: 'mailto:store@opened.example', target: '_blank', opens: true },
      { href: 'tel:+966500000001', keys: [KEY.control], opens: true },
      { href: 'ftp://kept.example/file', target: '_blank', opens: false },
      { href: 'https://kept.example/page-handled', target: '_blank', handled: true, opens: false },
      { href: 'https://opened.example/inner-text', target: '_blank', inner: true, opens: true },
    ]
    const expected: string[] = []
    for (const [index, c] of cases.entries()) {
      await app.execute(
        `document.getElementById('link-under-test')?.remove();
         const a = document.createElement('a');
         a.id = 'link-under-test';
         a.href = arguments[0].href;
         if (arguments[0].target) a.target = arguments[0].target;
         a.style.cssText = 'position:fixed;left:10px;top:10px;width:200px;height:40px;z-index:99999;background:#eee;display:block';
         const inner = document.createElement('span');
         inner.id = 'link-inner';
         inner.textContent = 'link';
         a.append(inner);
         if (arguments[0].handled) a.addEventListener('click', (e) => e.preventDefault());
         document.body.append(a);`,
        c,
      )
      const element = await app.find(c.inner ? '#link-inner' : '#link-under-test')
      if (c.keys) await app.click_holding(element, c.keys)
      else await app.click(element)
      if (c.opens) {
        expected.push(c.href)
        await app.wait_until(
          async () => (opened_urls(opened_file).length === expected.length ? true : undefined),
          `case ${index}: ${c.href} opened`,
          10000,
        )
      }
    }
    await new Promise((r) => setTimeout(r, 1000))
    expect(opened_urls(opened_file)).toEqual(expected)
    expect(await app.url()).toMatch(/^velmora:\/\/localhost\//)
  })

  it('refuses every call on about:blank, the one other page the window may show', async () => {
    await app.execute(`location.href = 'about:blank'`)
    await app.wait_until(async () => ((await app.url()) === 'about:blank' ? true : undefined), 'about:blank')
    const answers = await app.run<string[]>(
      `${BRIDGE_CALL}
       const settle = (p) => p.then((v) => 'answered ' + v, (e) => String(e));
       return [
         await settle(bridge_call('connect_terminal', { portName: args[0], baudRate: 9600 })),
         await settle(bridge_call('plugin:sql|load', { db: 'sqlite:velmora_pos.db' })),
       ];`,
      port_path,
    )
    expect(answers).toEqual([
      'Command connect_terminal refused: only the built-in pages (velmora://localhost) of the main window may call it',
      'Command plugin:sql|load not allowed by ACL',
    ])
    await app.execute(`location.href = 'velmora://localhost/index.html'`)
    await app.wait_until(async () => ((await app.url()).startsWith('velmora://localhost/') ? true : undefined), 'the pages')
    expect(await connected()).toBe(false)
  })
})
