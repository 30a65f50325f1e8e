// The program's processes and what each holds, read from /proc.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { PROGRAM } from '../e2e/harness'

export interface ProgramProcess {
  pid: number
  name: string
  // The program's own process, not one of its WebKit helpers.
  root: boolean
}

// Every process of the program: the shell and its WebKit helpers.
export function program_processes(): ProgramProcess[] {
  const all = readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map((entry) => {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
        const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8')
        return { pid: Number(entry), ppid, name, cmd }
      } catch {
        return null
      }
    })
    .filter((p): p is { pid: number; ppid: number; name: string; cmd: string } => p !== null)
  const roots = all.filter((p) => p.cmd.startsWith(PROGRAM))
  const found = new Map(roots.map((p) => [p.pid, p]))
  for (let grew = true; grew; ) {
    grew = false
    for (const p of all) {
      if (!found.has(p.pid) && found.has(p.ppid)) {
        found.set(p.pid, p)
        grew = true
      }
    }
  }
  const root_pids = new Set(roots.map((p) => p.pid))
  return [...found.values()].map(({ pid, name }) => ({ pid, name, root: root_pids.has(pid) }))
}

// Proportional set size and anonymous memory of one process, in KiB.
export function process_memory(pid: number): { pss: number; anonymous: number } {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0)
  return { pss: field('Pss'), anonymous: field('Anonymous') }
}

function parent_of(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
}

// The web process the program started.
export function web_process_of(program: number): number {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (parent_of(Number(entry)) === program && readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('WebKitWebProcess')) {
        return Number(entry)
      }
    } catch {
      // gone meanwhile
    }
  }
  throw new Error('no web process under the program')
}

// Peak resident memory since the last reset (VmHWM), or the present one (VmRSS), in MiB.
export function memory_mib(pid: number, field: 'VmHWM' | 'VmRSS'): number {
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) / 1024
}

export function reset_peak(pid: number): void {
  writeFileSync(`/proc/${pid}/clear_refs`, '5')
}
