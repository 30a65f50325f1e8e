// The terminal commands in the real program open only a terminal that no
// session holds: a shell's terminal is refused at the open, and nothing reaches
// it, nothing typed at it is read and its line setting stays as it was; a free
// pseudo-terminal still answers, and is handed back with the setting it had.
import { spawn, type ChildProcess } from 'node:child_process'
import { createInterface, type Interface } from 'node:readline'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, Display } from './harness'

// A pseudo-terminal watched from its master side. "session": a child has made
// it the controlling terminal of a session of its own, as a login shell has,
// and a line typed at it waits unread; "free": no session holds it, and the
// first bytes that reach it are answered with "OK\r\n". Prints the path, then,
// for each "report" line, what the terminal has been through.
const WATCHED_TERMINAL = `
import fcntl, json, os, select, struct, sys, termios

mode = sys.argv[1]
master, slave = os.openpty()
if mode == 'session':
    ready_r, ready_w = os.pipe()
    hold_r, hold_w = os.pipe()
    if os.fork() == 0:
        os.close(ready_r)
        os.close(hold_w)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.write(ready_w, b'R')
        os.read(hold_r, 1)  # never reads its terminal; goes when the watcher goes
        os._exit(0)
    os.close(ready_w)
    os.close(hold_r)
    os.read(ready_r, 1)
    os.write(master, b'secret\\n')

def drain(seconds):
    got = b''
    while select.select([master], [], [], seconds)[0]:
        got += os.read(master, 4096)
    return got

drain(0.2)  # the echo of the typed line is the terminal's own
received = b''
answered = mode != 'free'

def line_setting():
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(slave)
    return [iflag, oflag, cflag, lflag, ispeed, ospeed, [c.hex() if isinstance(c, bytes) else c for c in cc]]

print(json.dumps({'path': os.ttyname(slave)}), flush=True)
pending = b''
while True:
    ready = select.select([master, 0], [], [])[0]
    if master in ready:
        received += os.read(master, 4096)
        if not answered:
            os.write(master, b'OK\\r\\n')
            answered = True
    if 0 in ready:
        chunk = os.read(0, 4096)
        if not chunk:
            break
        pending += chunk
        while b'\\n' in pending:
            _, pending = pending.split(b'\\n', 1)
            received += drain(0.1)
            waiting = struct.unpack('i', fcntl.ioctl(slave, termios.FIONREAD, b'\\0' * 4))[0]
            print(json.dumps({'line': line_setting(), 'waiting': waiting, 'received': received.hex()}), flush=True)
`

interface TerminalReport {
  line: unknown[]
  waiting: number
  received: string
}

class WatchedTerminal {
  private constructor(
    private readonly child: ChildProcess,
    private readonly lines: Interface,
    readonly path: string,
  ) {}

  static async open(mode: 'session' | 'free'): Promise<WatchedTerminal> {
    const child = spawn('python3', ['-c', WATCHED_TERMINAL, mode], { stdio: ['pipe', 'pipe', 'inherit'] })
    const lines = createInterface({ input: child.stdout! })
    const first = await new Promise<string>((ok, fail) => {
      child.once('error', fail)
      child.once('exit', (code) => fail(new Error(`the terminal watcher exited with ${code}`)))
      lines.once('line', ok)
    })
    return new WatchedTerminal(child, lines, (JSON.parse(first) as { path: string }).path)
  }

  report(): Promise<TerminalReport> {
    const next = new Promise<string>((ok) => this.lines.once('line', ok))
    this.child.stdin!.write('report\n')
    return next.then((line) => JSON.parse(line) as TerminalReport)
  }

  close(): Promise<void> {
    this.lines.close()
    if (this.child.exitCode !== null) return Promise.resolve()
    return new Promise((done) => {
      this.child.once('exit', () => done())
      this.child.stdin!.end()
    })
  }
}

const hex = (text: string) => Buffer.from(text).toString('hex')
const HELD = 'the device is the controlling terminal of a session'

describe("a terminal port is no session's terminal", () => {
  let display: Display
  let app: App
  let shell: WatchedTerminal
  let free: WatchedTerminal

  beforeAll(async () => {
    shell = await WatchedTerminal.open('session')
    free = await WatchedTerminal.open('free')
    display = await Display.start()
    app = await App.launch(display)
  })

  afterAll(async () => {
    await app?.close()
    await display?.stop()
    await shell?.close()
    await free?.close()
  })

  it.each([
    ['test_terminal_connection', {}, (port: string) => `تعذر فتح المنفذ ${port} بسرعة 9600: ${HELD}`],
    ['terminal_write_test', { timeoutMs: 300 }, (port: string) => `تعذر فتح المنفذ ${port} بسرعة 9600: ${HELD}`],
    ['terminal_write_hex', { hexData: '1B 5B 32 4A' }, (port: string) => `تعذر فتح المنفذ ${port}: ${HELD}`],
    ['connect_terminal', {}, (port: string) => `تعذر الاتصال بالمنفذ ${port} بسرعة 9600: ${HELD}`],
  ] as const)("%s on a shell's terminal fails at the open and leaves the terminal alone", async (command, extra, text) => {
    const before = await shell.report()
    const answer = await app.invoke(command, { portName: shell.path, baudRate: 9600, ...extra })
    expect(answer).toEqual({ error: text(shell.path) })
    const after = await shell.report()
    expect(after.received).toBe('') // nothing written to it
    expect(after.waiting).toBe('secret\n'.length) // the typed line is still the shell's to read
    expect(after.line).toEqual(before.line)
    if (command === 'connect_terminal') {
      expect((await app.invoke('terminal_connection_status')).value).toMatchObject({ connected: false })
    }
  })

  it('a free pseudo-terminal still opens and answers, and gets its line setting back', async () => {
    const before = await free.report()
    expect((await app.invoke('test_terminal_connection', { portName: free.path, baudRate: 9600 })).value).toBe(
      `تم فتح المنفذ ${free.path} بسرعة 9600 بنجاح`,
    )
    const answer = await app.invoke('terminal_write_test', { portName: free.path, baudRate: 9600, timeoutMs: 1000 })
    expect(answer.value).toMatchObject({ success: true, sent_text: 'VELMORA_PING\r\n', response_text: 'OK\r\n' })
    const after = await free.report()
    expect(after.received).toBe(hex('VELMORA_PING\r\n'))
    // Opened raw, closed back to the cooked line a new terminal starts with.
    expect(after.line).toEqual(before.line)
  })
})
