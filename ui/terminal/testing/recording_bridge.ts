// Test fixture: the native bridge as a recorder. Every call is kept in order;
// each command answers through the function the test gives it, whose throw
// (a bare text) becomes the command's refusal, as the shell sends it.
import { decode_call, set_invoke_transport } from '../../platform/invoke'

export interface BridgeCall {
  cmd: string
  args: Record<string, unknown>
}

export type BridgeAnswer = (args: Record<string, unknown>) => unknown

export interface RecordingBridge {
  calls: BridgeCall[]
  of(cmd: string): BridgeCall[]
  answer(cmd: string, answer: BridgeAnswer): void
  // Detaches the bridge; a call still unanswered would answer into the next
  // test, so it fails the test instead.
  close(): void
}

export function recording_bridge(): RecordingBridge {
  const calls: BridgeCall[] = []
  const answers = new Map<string, BridgeAnswer>()
  const answering = new Set<BridgeCall>()
  set_invoke_transport(async (message) => {
    const call = decode_call(message) as BridgeCall
    calls.push(call)
    const answer = answers.get(call.cmd)
    if (!answer) throw `unknown command ${call.cmd}`
    answering.add(call)
    try {
      const value = await answer(call.args)
      return JSON.stringify(value ?? null)
    } finally {
      answering.delete(call)
    }
  })
  return {
    calls,
    of: (cmd) => calls.filter((call) => call.cmd === cmd),
    answer: (cmd, answer) => void answers.set(cmd, answer),
    close: () => {
      set_invoke_transport(null)
      const unanswered = [...answering].map((call) => call.cmd)
      if (unanswered.length > 0) throw new Error(`Unanswered at the end of the test: ${unanswered.join(', ')}`)
    },
  }
}

// A promise the test settles by hand, to hold a command or a statement open.
export function deferred<T = void>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}
