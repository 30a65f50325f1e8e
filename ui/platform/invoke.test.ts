// @vitest-environment jsdom
// The page's half of the bridge: calls handed over as window events, answers
// matched to their calls by id, and no waiting forever when nobody takes them.
import { afterEach, describe, expect, it } from 'vitest'
import { invoke } from './invoke'

let remove = () => {}
afterEach(() => remove())

// Stands in for the bridge's own script: takes each call and answers it later.
function bridge(answer: (message: string) => [boolean, string]): () => void {
  const taken: Array<() => void> = []
  const listener = (event: Event) => {
    const detail = (event as CustomEvent).detail as string
    const space = detail.indexOf(' ')
    const [resolved, text] = answer(detail.slice(space + 1))
    event.preventDefault()
    const reply = new CustomEvent('velmora:answer', { detail: `${detail.slice(0, space)} ${resolved ? '1' : '0'} ${text}` })
    taken.push(() => window.dispatchEvent(reply))
  }
  window.addEventListener('velmora:call', listener)
  remove = () => window.removeEventListener('velmora:call', listener)
  // Answers in the reverse order of the calls.
  return () => taken.reverse().forEach((send) => send())
}

describe('invoke over the bridge events', () => {
  it('matches each answer to its own call, whatever the order, and passes refusals on as bare texts', async () => {
    const answer_all = bridge((message) => {
      const call = JSON.parse(message) as { cmd: string; args: Record<string, unknown> }
      if (call.cmd === 'refused') return [false, 'Command refused not found']
      return [true, JSON.stringify({ echoed: call.args, cmd: call.cmd })]
    })
    const first = invoke('first', { n: 1 })
    const second = invoke('second', { text: 'نص مع مسافات  ' })
    const refused = invoke('refused').catch((text: unknown) => ({ rejected: text }))
    const bytes = invoke('bytes', new Uint8Array([0, 255]))
    answer_all()
    expect(await first).toEqual({ echoed: { n: 1 }, cmd: 'first' })
    expect(await second).toEqual({ echoed: { text: 'نص مع مسافات  ' }, cmd: 'second' })
    expect(await refused).toEqual({ rejected: 'Command refused not found' })
    expect(await bytes).toEqual({ cmd: 'bytes' })
  })

  it('rejects at once when no bridge takes the call', async () => {
    await expect(invoke('list_printers')).rejects.toBe('the native bridge is not available')
  })

  it('ignores answers that are not its own', async () => {
    const answer_all = bridge(() => [true, '"mine"'])
    const pending = invoke('list_printers')
    window.dispatchEvent(new CustomEvent('velmora:answer', { detail: 'p999999 1 "someone else\'s"' }))
    window.dispatchEvent(new CustomEvent('velmora:answer', { detail: 42 }))
    answer_all()
    expect(await pending).toBe('mine')
  })
})
