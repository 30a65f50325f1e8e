// Starts the demo back office binary for Node tests, on a free loopback port.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, readdirSync, statSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
export const DEMO_SEED_FILE = join(ROOT, 'tools/demo-backoffice/seed.json')

// VELMORA_DEMO_BACKOFFICE, else the newest build-*/tools/demo-backoffice/velmora-demo-backoffice.
export function find_demo_backoffice(): string | null {
  const named = process.env.VELMORA_DEMO_BACKOFFICE
  if (named) return existsSync(named) ? named : null
  const built = readdirSync(ROOT)
    .filter((name) => name.startsWith('build'))
    .map((name) => join(ROOT, name, 'tools/demo-backoffice/velmora-demo-backoffice'))
    .filter((path) => existsSync(path))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
  return built[0] ?? null
}

export interface DemoBackoffice {
  origin: string
  // POST /__control: the failure plan for the next calls.
  control(plan: Record<string, unknown>): Promise<void>
  stop(): Promise<void>
}

export function start_demo_backoffice(binary: string, timeout_ms = 15000): Promise<DemoBackoffice> {
  const child: ChildProcess = spawn(binary, ['--port', '0', '--data', DEMO_SEED_FILE], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let errors = ''
  child.stderr?.on('data', (chunk: Buffer) => (errors += chunk.toString()))
  const exited = new Promise<void>((done) => child.once('exit', () => done()))

  return new Promise((accept, refuse) => {
    let output = ''
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      refuse(new Error(`demo back office did not start: ${errors}`))
    }, timeout_ms)
    child.once('exit', (code) => {
      clearTimeout(timer)
      refuse(new Error(`demo back office exited (${code}): ${errors}`))
    })
    child.stdout?.on('data', (chunk: Buffer) => {
      output += chunk.toString()
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output)
      if (!match) return
      clearTimeout(timer)
      const origin = match[1]
      accept({
        origin,
        async control(plan) {
          const answer = await fetch(`${origin}/__control`, { method: 'POST', body: JSON.stringify(plan) })
          if (!answer.ok) throw new Error(`control refused: ${await answer.text()}`)
        },
        async stop() {
          if (child.exitCode === null) child.kill('SIGTERM')
          await exited
        },
      })
    })
  })
}
