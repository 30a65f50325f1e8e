// @vitest-environment jsdom
// The page's half of the bridge: calls handed over as window events, answers
// matched to their calls by id, and no waiting forever when nobody takes them.
import { afterEach, describe, expect, it } from 'vitest'
import { decode_call, encode_call, invoke, invoke_text } from './invoke'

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
      const call = decode_call(message)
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
    const with_bytes = invoke('print_raw', { printerName: 'POS-80', data: new Uint8Array([27, 112, 0, 25, 250]) })
    answer_all()
    expect(await with_bytes).toEqual({ cmd: 'print_raw', echoed: { printerName: 'POS-80', data: [27, 112, 0, 25, 250] } })
  })

  it('reads each answer as its caller asked: JSON, or the text as it is; an unreadable one is a rejection', async () => {
    const answer_all = bridge((message) => [true, decode_call(message).cmd === 'empty' ? '' : '3\n[{"n":1}]'])
    const text = invoke_text('plugin:sql|select', { db: 'sqlite:velmora_pos.db' })
    const json = invoke('plugin:sql|select', { db: 'sqlite:velmora_pos.db' })
    const empty = invoke('empty')
    answer_all()
    expect(await text).toBe('3\n[{"n":1}]')
    await expect(json).rejects.toThrow(SyntaxError)
    expect(await empty).toBeNull()
    // A call JSON cannot write is refused as a rejection too.
    await expect(invoke('terminal_connect', { baud: 10n })).rejects.toThrow(TypeError)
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

describe('bytes in a call', () => {
  const every_value = Uint8Array.from({ length: 256 * 4 }, (_, i) => i % 256)

  it('cross as base64 lines after the JSON and read back as the same bytes', () => {
    const message = encode_call('print_raw', { printerName: 'POS-80', data: every_value, copies: 2 })
    const [head, ...lines] = message.split('\n')
    expect(JSON.parse(head!)).toEqual({ cmd: 'print_raw', args: { printerName: 'POS-80', copies: 2 }, binary: ['data'] })
    expect(lines).toEqual([Buffer.from(every_value).toString('base64')])
    expect(decode_call(message)).toEqual({ cmd: 'print_raw', args: { printerName: 'POS-80', copies: 2, data: Array.from(every_value) } })

    const payload = encode_call('raw', every_value)
    expect(payload.split('\n')).toEqual([JSON.stringify({ cmd: 'raw', bytes: true }), Buffer.from(every_value).toString('base64')])
    expect(decode_call(payload)).toEqual({ cmd: 'raw', bytes: Array.from(every_value) })
  })

  it('leave calls without bytes as plain JSON, and empty bytes as an empty line', () => {
    expect(encode_call('list_printers')).toBe('{"cmd":"list_printers","args":{}}')
    expect(encode_call('print_raw', { printerName: 'P', data: [1, 2] })).toBe('{"cmd":"print_raw","args":{"printerName":"P","data":[1,2]}}')
    expect(encode_call('print_raw', { data: new Uint8Array(0) })).toBe('{"cmd":"print_raw","args":{},"binary":["data"]}\n')
  })
})
