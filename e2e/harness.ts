// Drives the real program in a real window under Xvfb through WebKitWebDriver.
// Each App is one program process with its own configuration folder.
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import { createServer } from 'node:net'
import { afterAll, beforeAll } from 'vitest'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const ROOT = resolve(import.meta.dirname, '..')

// The test build of the program (accepts --automation) and the demo back office.
export const PROGRAM = process.env.VELMORA_E2E_PROGRAM ?? join(ROOT, 'build-e2e', 'velmora-pos')
export const DEMO_BACKOFFICE =
  process.env.VELMORA_DEMO_BACKOFFICE ?? join(ROOT, 'build-e2e', 'tools', 'demo-backoffice', 'velmora-demo-backoffice')
// The test build's back office base URL points here.
export const DEMO_PORT = Number(process.env.VELMORA_E2E_DEMO_PORT ?? 8787)
export const ARTIFACTS = process.env.VELMORA_E2E_ARTIFACTS ?? join(ROOT, 'artifacts', 'e2e')

// For page scripts run through WebDriver: defines bridge_call(cmd, args), which
// hands one call to the bridge the way the pages do (a "velmora:call" event on
// the window, answered by a "velmora:answer" event) and resolves with the
// answer's JSON text, or rejects with the failure text. With `target` given
// (a frame's window), the call is made from that window.
export const BRIDGE_CALL = `const bridge_call = (cmd, args, target = window) => new Promise((resolve, reject) => {
  if (!target.__bridge_waiting) {
    const waiting = (target.__bridge_waiting = new Map());
    target.addEventListener('velmora:answer', (event) => {
      const detail = event.detail;
      if (typeof detail !== 'string') return;
      const space = detail.indexOf(' ');
      const call = waiting.get(detail.slice(0, space));
      if (!call) return;
      waiting.delete(detail.slice(0, space));
      detail[space + 1] === '1' ? call.resolve(detail.slice(space + 3)) : call.reject(detail.slice(space + 3));
    });
  }
  const id = 't' + Math.random().toString(36).slice(2);
  target.__bridge_waiting.set(id, { resolve, reject });
  const call = new target.CustomEvent('velmora:call', { detail: id + ' ' + JSON.stringify({ cmd, args }), cancelable: true });
  if (target.dispatchEvent(call)) {
    target.__bridge_waiting.delete(id);
    reject('the native bridge is not available');
  }
});`

export function free_port(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      const port = typeof address === 'object' && address ? address.port : 0
      server.close(() => ok(port))
    })
  })
}

// A pseudo-terminal whose far side a child process holds open and silent:
// a port that opens and never answers. Kill `child` when done.
const SILENT_TERMINAL = `
import os, pty, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
os.close(slave)
while True:
    time.sleep(3600)
`

export async function silent_terminal(): Promise<{ child: ChildProcess; port: string }> {
  const child = spawn('python3', ['-c', SILENT_TERMINAL], { stdio: ['ignore', 'pipe', 'inherit'] })
  const port = await new Promise<string>((ok) => child.stdout!.once('data', (chunk) => ok(String(chunk).trim())))
  return { child, port }
}

// Best effort: a process that is still going away may write into it meanwhile.
export function remove_folder(folder: string): void {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })
  } catch {
    // left in the temp folder
  }
}

function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms))
}

async function wait_for<T>(probe: () => Promise<T | undefined>, what: string, timeout_ms = 15000): Promise<T> {
  const end = Date.now() + timeout_ms
  let last: unknown
  while (Date.now() < end) {
    try {
      const value = await probe()
      if (value !== undefined) return value
    } catch (error) {
      last = error
    }
    await sleep(50)
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`)
}

function kill(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((done) => {
    child.once('exit', () => done())
    child.kill('SIGTERM')
    setTimeout(() => child.kill('SIGKILL'), 3000).unref()
  })
}

// One X server for the whole test file.
export class Display {
  private constructor(
    readonly name: string,
    private readonly child: ChildProcess,
  ) {}

  static async start(): Promise<Display> {
    for (let n = 90 + Math.floor(Math.random() * 400); ; n++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue
      const child = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], { stdio: 'ignore' })
      try {
        await wait_for(async () => (existsSync(`/tmp/.X11-unix/X${n}`) ? true : undefined), 'Xvfb', 10000)
        return new Display(`:${n}`, child)
      } catch (error) {
        await kill(child)
        throw error
      }
    }
  }

  stop(): Promise<void> {
    return kill(this.child)
  }
}

// The environment of a program on this display and configuration folder.
export function program_env(display: Display, config_home: string, env: Record<string, string> = {}): NodeJS.ProcessEnv {
  return {
    ...process.env,
    DISPLAY: display.name,
    XDG_CONFIG_HOME: config_home,
    XDG_DATA_HOME: join(config_home, 'data'),
    XDG_CACHE_HOME: join(config_home, 'cache'),
    GDK_BACKEND: 'x11',
    // The web process would keep writing its shader cache into the folder we remove.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...env,
  }
}

// WebDriver codes of the modifier keys and of the other keys the tests press.
export const KEY = {
  shift: '\uE008',
  control: '\uE009',
  alt: '\uE00A',
  meta: '\uE03D',
  escape: '\uE00C',
  up: '\uE013',
  down: '\uE015',
} as const

export interface ElementRef {
  id: string
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'

// One program process, driven through a WebDriver session.
export class App {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    readonly session: string,
    readonly config_home: string,
    readonly logs: string[],
    readonly display: string,
  ) {}

  // `binary` starts in place of the program (a wrapper that runs it); program_pid() then finds nothing.
  static async launch(
    display: Display,
    options: { config_home?: string; env?: Record<string, string>; binary?: string } = {},
  ): Promise<App> {
    if (!existsSync(PROGRAM)) throw new Error(`test build of the program not found at ${PROGRAM}`)
    const config_home = options.config_home ?? mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
    mkdirSync(config_home, { recursive: true })
    const port = await free_port()
    const logs: string[] = []
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: program_env(display, config_home, options.env),
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    driver.stdout?.on('data', (chunk) => logs.push(String(chunk)))
    driver.stderr?.on('data', (chunk) => logs.push(String(chunk)))
    const base = `http://127.0.0.1:${port}`
    await wait_for(async () => ((await fetch(`${base}/status`)).ok ? true : undefined), 'WebKitWebDriver')
    const created = await request(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: options.binary ?? PROGRAM, args: ['--automation'] } },
      },
    })
    const session = (created as { sessionId: string }).sessionId
    return new App(driver, base, session, config_home, logs, display.name)
  }

  private call(method: string, path: string, body?: unknown): Promise<unknown> {
    return request(this.base, method, `/session/${this.session}${path}`, body)
  }

  // Reloads the page and waits for it to load, as a navigation does.
  async refresh(): Promise<void> {
    await this.call('POST', '/refresh', {})
  }

  title(): Promise<string> {
    return this.call('GET', '/title') as Promise<string>
  }

  url(): Promise<string> {
    return this.call('GET', '/url') as Promise<string>
  }

  // Runs `body` as a function body in the page; `arguments` holds `args`.
  execute<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.call('POST', '/execute/sync', { script: body, args }) as Promise<T>
  }

  // Runs an async function body; its resolved value (or its rejection, as { error }) comes back.
  async run<T>(async_body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${async_body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: error instanceof Error ? 'Error: ' + error.message : String(error) }));`
    const result = (await this.call('POST', '/execute/async', { script, args })) as { value?: T; error?: string }
    if (result && result.error !== undefined) throw new Error(`page rejected: ${result.error}`)
    return result.value as T
  }

  // Test builds expose the page modules on window.__velmora_test__ once the page script has run.
  async modules_ready(): Promise<void> {
    await wait_for(
      async () => ((await this.execute<boolean>('return !!window.__velmora_test__')) ? true : undefined),
      'the page modules',
    )
  }

  // invoke() from the page through the real bridge: { value } or { error: text }.
  invoke(name: string, args: Record<string, unknown> = {}): Promise<{ value?: unknown; error?: string }> {
    return this.run(
      `${BRIDGE_CALL}
      try {
        const answer = await bridge_call(args[0], args[1]);
        return { value: JSON.parse(answer) };
      } catch (e) { return { error: e instanceof Error ? e.message : String(e) }; }`,
      name,
      args,
    )
  }

  async find(css: string): Promise<ElementRef> {
    const found = (await this.call('POST', '/element', { using: 'css selector', value: css })) as Record<string, string>
    return { id: found[ELEMENT_KEY] }
  }

  // Waits until an element matching `css` exists (and, when given, its text contains `text`).
  async wait_for_element(css: string, text?: string, timeout_ms = 15000): Promise<ElementRef> {
    return wait_for(
      async () => {
        const element = await this.find(css)
        if (text === undefined) return element
        return (await this.text(element)).includes(text) ? element : undefined
      },
      `${css}${text ? ` with text ${text}` : ''}`,
      timeout_ms,
    )
  }

  async wait_until<T>(probe: () => Promise<T | undefined>, what: string, timeout_ms = 15000): Promise<T> {
    return wait_for(probe, what, timeout_ms)
  }

  text(element: ElementRef): Promise<string> {
    return this.call('GET', `/element/${element.id}/text`) as Promise<string>
  }

  async click(element: ElementRef): Promise<void> {
    await this.call('POST', `/element/${element.id}/click`, {})
  }

  // A real click in the middle of the element with the given keys held (WebDriver key codes, e.g. KEY.control).
  async click_holding(element: ElementRef, keys: string[], button = 0): Promise<void> {
    const pauses = (n: number) => Array.from({ length: n }, () => ({ type: 'pause', duration: 0 }))
    const keyboard = [
      ...keys.map((value) => ({ type: 'keyDown', value })),
      ...pauses(3),
      ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
    ]
    const mouse = [
      ...pauses(keys.length),
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT_KEY]: element.id }, x: 0, y: 0 },
      { type: 'pointerDown', button },
      { type: 'pointerUp', button },
      ...pauses(keys.length),
    ]
    await this.call('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: keyboard },
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: mouse },
      ],
    })
    await this.call('DELETE', '/actions')
  }

  // Keys from the keyboard, into whatever holds the focus, as a barcode
  // scanner types them (WebDriver key codes for the special keys, e.g. KEY.up).
  async press(keys: string): Promise<void> {
    const actions = Array.from(keys).flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ])
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
    await this.call('DELETE', '/actions')
  }

  async clear(element: ElementRef): Promise<void> {
    await this.call('POST', `/element/${element.id}/clear`, {})
  }

  async type(element: ElementRef, text: string): Promise<void> {
    await this.call('POST', `/element/${element.id}/value`, { text })
  }

  async set_window_size(width: number, height: number): Promise<void> {
    await this.call('POST', '/window/rect', { width, height })
  }

  async window_size(): Promise<{ width: number; height: number }> {
    return (await this.call('GET', '/window/rect')) as { width: number; height: number }
  }

  // Saves a PNG screenshot under the artifacts folder (never committed).
  async screenshot(name: string): Promise<string> {
    // The view draws without accelerated compositing, and its snapshot waits
    // for the next drawing: a page that has nothing to redraw is nudged once.
    await this.execute(
      `setTimeout(() => {
         const root = document.documentElement;
         root.style.outline = '1px solid transparent';
         requestAnimationFrame(() => { root.style.outline = ''; });
       }, 50)`,
    )
    const data = (await this.call('GET', '/screenshot')) as string
    mkdirSync(ARTIFACTS, { recursive: true })
    const file = join(ARTIFACTS, `${name}.png`)
    writeFileSync(file, Buffer.from(data, 'base64'))
    return file
  }

  // The program's process: the child of this App's WebKitWebDriver whose command line starts with PROGRAM.
  program_pid(): number {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
        // The parent id follows the state, after the parenthesised command name.
        const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
        const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8')
        if (parent === this.driver.pid && command.startsWith(PROGRAM)) return Number(entry)
      } catch {
        // gone meanwhile
      }
    }
    throw new Error(`no ${PROGRAM} process under WebKitWebDriver ${this.driver.pid}`)
  }

  // Ends the program with SIGKILL, as a crash or a power cut would, and waits
  // until it is gone. The App can then only be closed (its configuration folder kept).
  async kill_program(): Promise<void> {
    const pid = this.program_pid()
    process.kill(pid, 'SIGKILL')
    const ended = () => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
        return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')
      } catch {
        return true
      }
    }
    await wait_for(async () => (ended() ? true : undefined), 'the killed program to end')
  }

  // Closes the window as the cashier would; the program then ends on its own.
  async close_window(): Promise<void> {
    await this.call('DELETE', '/window')
  }

  async close(options: { keep_config?: boolean } = {}): Promise<void> {
    try {
      await request(this.base, 'DELETE', `/session/${this.session}`)
    } catch {
      // the program may already be gone
    }
    await kill(this.driver)
    if (!options.keep_config) remove_folder(this.config_home)
  }
}

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const answer = (await response.json()) as { value: unknown }
  if (!response.ok) {
    const value = answer.value as { error?: string; message?: string }
    throw new Error(`WebDriver ${method} ${path}: ${value?.error ?? response.status} ${value?.message ?? ''}`)
  }
  return answer.value
}

// The demo back office on its fixed loopback port, with a fresh seed state
// (`args` adds flags, such as --products N).
export class DemoBackOffice {
  private constructor(private readonly child: ChildProcess) {}

  static async start(port = DEMO_PORT, args: string[] = []): Promise<DemoBackOffice> {
    if (!existsSync(DEMO_BACKOFFICE)) throw new Error(`demo back office not found at ${DEMO_BACKOFFICE}`)
    const child = spawn(DEMO_BACKOFFICE, ['--port', String(port), ...args], { stdio: 'ignore' })
    const office = new DemoBackOffice(child)
    try {
      await wait_for(
        async () => {
          if (child.exitCode !== null) throw new Error(`demo back office exited with ${child.exitCode}`)
          await fetch(`http://127.0.0.1:${port}/`)
          return true
        },
        'the demo back office',
        10000,
      )
    } catch (error) {
      await office.stop()
      throw error
    }
    return office
  }

  stop(): Promise<void> {
    return kill(this.child)
  }
}

// One program window for a whole describe block: started before its tests,
// closed after them. Read `.app` inside the tests.
export function program_window(options: { env?: Record<string, string> } = {}): { readonly app: App } {
  let display: Display | undefined
  let app: App | undefined
  beforeAll(async () => {
    display = await Display.start()
    app = await App.launch(display, options)
  })
  afterAll(async () => {
    await app?.close()
    await display?.stop()
  })
  return {
    get app(): App {
      if (!app) throw new Error('the program window is not running')
      return app
    },
  }
}
