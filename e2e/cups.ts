// A private CUPS instance for one test file: its own folders and socket, a raw
// queue whose printer is a local TCP listener that keeps every job's bytes.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

function find(program: string): string | undefined {
  return ['/usr/sbin', '/usr/bin', '/sbin', '/bin'].map((dir) => join(dir, program)).find((path) => existsSync(path))
}

export class PrivateCups {
  readonly jobs: Buffer[] = []
  private waiters: Array<() => void> = []

  private constructor(
    readonly folder: string,
    readonly socket: string,
    private readonly cupsd: ChildProcess,
    private readonly printer: Server,
    readonly printer_port: number,
  ) {}

  static available(): boolean {
    return !!find('cupsd') && !!find('lpadmin')
  }

  static async start(queue = 'POS-80'): Promise<PrivateCups> {
    const folder = mkdtempSync(join(tmpdir(), 'velmora-cups-'))
    for (const sub of ['log', 'spool', 'cache', 'state', 'tmp']) mkdirSync(join(folder, sub))
    const socket = join(folder, 'cups.sock')
    writeFileSync(
      join(folder, 'cups-files.conf'),
      [
        `ServerRoot ${folder}`,
        `RequestRoot ${folder}/spool`,
        `CacheDir ${folder}/cache`,
        `StateDir ${folder}/state`,
        `TempDir ${folder}/tmp`,
        `AccessLog ${folder}/log/access_log`,
        `ErrorLog ${folder}/log/error_log`,
        `PageLog ${folder}/log/page_log`,
        'SystemGroup root',
        '',
      ].join('\n'),
    )
    writeFileSync(
      join(folder, 'cupsd.conf'),
      [
        `Listen ${socket}`,
        'Browsing No',
        'WebInterface No',
        'LogLevel warn',
        'DefaultAuthType None',
        '<Location />',
        '  Order allow,deny',
        '  Allow all',
        '</Location>',
        '<Policy default>',
        '  <Limit All>',
        '    Order allow,deny',
        '    Allow all',
        '  </Limit>',
        '</Policy>',
        '',
      ].join('\n'),
    )
    const printer = createServer((connection) => {
      const chunks: Buffer[] = []
      connection.on('data', (chunk) => chunks.push(chunk))
      connection.on('end', () => {
        const job = Buffer.concat(chunks)
        if (job.length > 0) cups.deliver(job)
      })
    })
    const printer_port = await new Promise<number>((ok) =>
      printer.listen(0, '127.0.0.1', () => ok((printer.address() as { port: number }).port)),
    )
    const cupsd = spawn(find('cupsd')!, ['-f', '-c', join(folder, 'cupsd.conf'), '-s', join(folder, 'cups-files.conf')], {
      stdio: 'ignore',
    })
    const cups = new PrivateCups(folder, socket, cupsd, printer, printer_port)
    const end = Date.now() + 30000
    while (!existsSync(socket)) {
      if (Date.now() > end || cupsd.exitCode !== null) {
        await cups.stop()
        throw new Error(`private cupsd did not start; see ${folder}/log/error_log`)
      }
      await new Promise((r) => setTimeout(r, 50))
    }
    cups.add_queue(queue)
    return cups
  }

  // One more raw queue on the same listener.
  add_queue(queue: string): void {
    execFileSync(
      find('lpadmin')!,
      ['-p', queue, '-E', '-v', `socket://127.0.0.1:${this.printer_port}`, '-o', 'printer-is-shared=false'],
      { env: { ...process.env, CUPS_SERVER: this.socket }, stdio: 'ignore' },
    )
  }

  private deliver(job: Buffer): void {
    this.jobs.push(job)
    for (const wake of this.waiters.splice(0)) wake()
  }

  // Waits until `count` jobs have reached the printer.
  async wait_for_jobs(count: number, timeout_ms = 30000): Promise<Buffer[]> {
    const end = Date.now() + timeout_ms
    while (this.jobs.length < count) {
      if (Date.now() > end) throw new Error(`only ${this.jobs.length} of ${count} print jobs arrived`)
      await new Promise<void>((wake) => {
        this.waiters.push(wake)
        setTimeout(wake, 200)
      })
    }
    return this.jobs.slice(0, count)
  }

  async stop(): Promise<void> {
    if (this.cupsd.exitCode === null) {
      await new Promise<void>((done) => {
        this.cupsd.once('exit', () => done())
        this.cupsd.kill('SIGTERM')
      })
    }
    await new Promise<void>((done) => this.printer.close(() => done()))
    rmSync(this.folder, { recursive: true, force: true })
  }
}
