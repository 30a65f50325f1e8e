// The program's processes and what each holds, read from /proc.
import { readdirSync, readFileSync } from 'node:fs'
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
