// A Vitest reporter for scripts/test: writes the run's counts as
// {"passed": N, "failed": N} to the file named by VELMORA_TEST_COUNTS.
// Failed counts every failed test, every file or suite whose own code or
// hooks failed, and every unhandled error: one raised outside any test (a
// navigation or a timer that outlived its test) fails the run, so it fails
// the count too. Errors that reach Vitest after its summary (a worker still
// stopping) are counted and named here, since Vitest prints none of them.
import { writeFileSync } from 'node:fs'
import type { SerializedError } from 'vitest'
import type { Reporter, TestModule, TestRunEndReason, Vitest } from 'vitest/node'

interface Counts {
  passed: number
  failed: number
}

function own_failures(module: TestModule): number {
  let failed = module.errors().length > 0 ? 1 : 0
  for (const suite of module.children.allSuites()) if (suite.errors().length > 0) failed++
  return failed
}

function error_line(error: unknown): string {
  if (typeof error === 'object' && error !== null) {
    const { name, message } = error as { name?: unknown; message?: unknown }
    return `${typeof name === 'string' ? name : 'Error'}: ${String(message)}`
  }
  return String(error)
}

export default class VitestCounts implements Reporter {
  private readonly path = process.env.VELMORA_TEST_COUNTS ?? ''
  private vitest: Vitest | null = null
  private counts: Counts | null = null
  private reported = 0

  constructor() {
    // The last word waits for the workers to have stopped.
    if (this.path !== '') process.once('exit', () => this.write())
  }

  onInit(vitest: Vitest): void {
    this.vitest = vitest
  }

  onTestRunEnd(modules: ReadonlyArray<TestModule>, errors: ReadonlyArray<SerializedError>, reason: TestRunEndReason): void {
    let passed = 0
    let failed = 0
    for (const module of modules) {
      for (const test of module.children.allTests()) {
        const state = test.result().state
        if (state === 'passed') passed++
        else if (state === 'failed') failed++
      }
      failed += own_failures(module)
    }
    failed += errors.length
    // Whatever else made Vitest call the run failed (interrupted, a
    // threshold) still shows as one.
    if (reason !== 'passed' && failed === 0) failed = 1
    this.counts = { passed, failed }
    this.reported = errors.length
  }

  private write(): void {
    // No end of the run (a crash at start-up) leaves no file: the caller counts that as a failure.
    if (this.counts === null) return
    const late = (this.vitest?.state.getUnhandledErrors() ?? []).slice(this.reported)
    for (const error of late) process.stderr.write(`Unhandled error after the run ended: ${error_line(error)}\n`)
    const counts = { ...this.counts, failed: this.counts.failed + late.length }
    writeFileSync(this.path, `${JSON.stringify(counts)}\n`)
  }
}
