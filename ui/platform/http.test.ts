import { afterEach, describe, expect, it } from 'vitest'
import { http_fetch, response_text } from './http'
import { set_invoke_transport } from './invoke'
import { http_fake, network_failure } from './testing/http_fake'

interface Call {
  cmd: string
  args: Record<string, unknown>
}

// Plays the HTTP service over the bridge: answers each command from a table
// and keeps every call the page made.
function fake_service(answers: Record<string, Array<unknown | { reject: string }>>): Call[] {
  const calls: Call[] = []
  set_invoke_transport(async (message) => {
    const call = JSON.parse(message) as Call
    calls.push(call)
    const name = call.cmd.replace('plugin:http|', '')
    const next = answers[name]?.shift()
    if (next === undefined) throw `unexpected ${call.cmd}`
    if (typeof next === 'object' && next !== null && 'reject' in next) throw (next as { reject: string }).reject
    // A body read answers its chunk as text of its own, not as JSON.
    return name === 'fetch_read_body' ? String(next) : JSON.stringify(next)
  })
  return calls
}

const base64 = (text: string) => Buffer.from(text, 'utf-8').toString('base64')
const base64_bytes = (bytes: number[]) => Buffer.from(bytes).toString('base64')
const utf8 = (text: string) => new TextEncoder().encode(text)
const sent_body = (call: Call) => {
  const config = call.args.clientConfig as { body: string | null }
  return config.body === null ? null : new Uint8Array(Buffer.from(config.body, 'base64'))
}
const sent_headers = (call: Call) => (call.args.clientConfig as { headers: Array<[string, string]> }).headers
const head = { status: 201, statusText: 'Created', url: 'https://shop.example/api/pos/products', headers: [], rid: 7 }

afterEach(() => set_invoke_transport(null))

describe('http_fetch over the shell service', () => {
  it('sends a FormData body as the engine writes it: multipart parts in order with their boundary', async () => {
    const calls = fake_service({ fetch: [7], fetch_send: [head], fetch_read_body: ['B'] })
    const form = new FormData()
    form.append('name', 'قهوة')
    form.append('price', '12.5')
    form.append('image', new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x00])], 'cup.png', { type: 'image/png' }))

    await http_fetch({
      method: 'POST',
      url: 'https://shop.example/api/pos/products',
      headers: [['Accept', 'application/json']],
      body: form,
    })

    const headers = sent_headers(calls[0])
    const content_type = headers.find(([name]) => name === 'Content-Type')?.[1] ?? ''
    expect(content_type).toMatch(/^multipart\/form-data; boundary=/)
    expect(headers[0]).toEqual(['Accept', 'application/json'])
    // Read back with the engine's own multipart parser.
    const parsed = await new Response(sent_body(calls[0]), { headers: { 'content-type': content_type } }).formData()
    expect([...parsed.keys()]).toEqual(['name', 'price', 'image'])
    expect(parsed.get('name')).toBe('قهوة')
    const image = parsed.get('image') as File
    expect(image.name).toBe('cup.png')
    expect(image.type).toBe('image/png')
    expect(new Uint8Array(await image.arrayBuffer())).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x00]))
  })

  it('sends text as UTF-8 and bytes unchanged, adds no Content-Type of its own, and an empty body as none', async () => {
    const exchange = () => ({ fetch: [1], fetch_send: [{ ...head, rid: 1 }], fetch_read_body: ['T'] })
    const bodies: Array<[string | Uint8Array | undefined, Uint8Array | null]> = [
      ['{"card_no":"١٢٣"}', new TextEncoder().encode('{"card_no":"١٢٣"}')],
      [new Uint8Array([0, 255, 10]), new Uint8Array([0, 255, 10])],
      ['', null],
      [undefined, null],
    ]
    for (const [body, expected] of bodies) {
      const calls = fake_service(exchange())
      await http_fetch({ method: 'POST', url: 'https://shop.example/api/x', headers: [['Content-Type', 'application/json']], body })
      expect(sent_body(calls[0])).toEqual(expected)
      expect(sent_headers(calls[0])).toEqual([['Content-Type', 'application/json']])
      expect(calls.map((c) => c.cmd)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send', 'plugin:http|fetch_read_body'])
    }
  })

  it('answers the status and the whole body read chunk by chunk', async () => {
    const calls = fake_service({
      fetch: [3],
      fetch_send: [{ status: 200, statusText: 'OK', url: 'https://shop.example/api/pos/units', headers: [['x-a', '1']], rid: 3 }],
      fetch_read_body: ['b' + base64('{"success":true,'), 'T"data":[]}', { reject: 'the body was read to its end' }],
    })
    const response = await http_fetch({ method: 'GET', url: 'https://shop.example/api/pos/units' })
    expect(response.status).toBe(200)
    expect(response.headers).toEqual([['x-a', '1']])
    expect(response_text(response)).toBe('{"success":true,"data":[]}')
    expect(calls[0].args).toEqual({
      clientConfig: { method: 'GET', url: 'https://shop.example/api/pos/units', headers: [], body: null },
    })
    expect(calls[2].args).toEqual({ rid: 3 })
    // Past the first chunk the next is asked for ahead: the read beyond the last is refused and waited for by nobody.
    expect(calls.map((c) => c.cmd).slice(2)).toEqual(Array(3).fill('plugin:http|fetch_read_body'))
  })

  it('reads a body of many chunks in order, one read ahead, and asks for JSON text when told', async () => {
    const chunks = ['t{"data":[', 't1,', 't2,', 'T3]}', { reject: 'the body was read to its end' }]
    const calls = fake_service({ fetch: [8], fetch_send: [{ ...head, rid: 8 }], fetch_read_body: [...chunks] })
    const response = await http_fetch({ method: 'GET', url: 'https://shop.example/api/pos/products', json: true })
    expect(JSON.parse(response_text(response))).toEqual({ data: [1, 2, 3] })
    expect(calls[0].args.asciiJson).toBe(true)
    expect(calls.filter((c) => c.cmd === 'plugin:http|fetch_read_body')).toHaveLength(5)

    // A failing read ahead is not the caller's failure once the body has ended; one before the end is.
    const offline = 'error sending request for url (https://shop.example/api/pos/products)'
    fake_service({ fetch: [9], fetch_send: [{ ...head, rid: 9 }], fetch_read_body: ['tab', { reject: offline }, 'Tc'] })
    await expect(http_fetch({ method: 'GET', url: 'https://shop.example/api/pos/products' })).rejects.toBe(offline)
  })

  it('takes a body that comes as text as it is, and bytes in base64 beside text as bytes', async () => {
    const units = { status: 200, statusText: 'OK', url: 'https://shop.example/api/pos/units', headers: [], rid: 4 }
    const end = { reject: 'the body was read to its end' }
    const cases: Array<[string, unknown[], string, Uint8Array]> = [
      ['text in two chunks', ['t{"name":"قه', 'Tوة"}', end], '{"name":"قهوة"}', utf8('{"name":"قهوة"}')],
      // A leading byte-order mark is dropped from the text, as the UTF-8 reader drops it.
      ['text with a byte-order mark', ['T\uFEFF{}'], '{}', utf8('\uFEFF{}')],
      ['text, then bytes that are not UTF-8', ['tab', 'B' + base64_bytes([0xff, 0x63]), end], 'ab\uFFFDc', new Uint8Array([0x61, 0x62, 0xff, 0x63])],
      ['an empty body', ['T'], '', new Uint8Array()],
    ]
    for (const [what, chunks, text, bytes] of cases) {
      fake_service({ fetch: [4], fetch_send: [units], fetch_read_body: [...chunks] })
      const response = await http_fetch({ method: 'GET', url: units.url })
      expect(response_text(response), what).toBe(text)
      expect(response.body, what).toEqual(bytes)
    }
  })

  it('passes a service failure through as its bare text', async () => {
    const refused = 'url not allowed on the configured scope: https://shop.example/'
    fake_service({ fetch: [{ reject: refused }] })
    await expect(http_fetch({ method: 'GET', url: 'https://shop.example/' })).rejects.toBe(refused)

    const offline = 'error sending request for url (https://shop.example/api/login)'
    fake_service({ fetch: [5], fetch_send: [{ reject: offline }] })
    await expect(http_fetch({ method: 'POST', url: 'https://shop.example/api/login', body: '{}' })).rejects.toBe(offline)

    fake_service({ fetch: [6], fetch_send: [{ ...head, rid: 6 }], fetch_read_body: [{ reject: offline }] })
    await expect(http_fetch({ method: 'GET', url: 'https://shop.example/api/login' })).rejects.toBe(offline)
  })
})

describe('the recording fake', () => {
  it('records what was sent and answers from its script', async () => {
    const fake = http_fake()
    fake.install()
    try {
      fake.route('GET', /\/pos\/units$/, { status: 200, body: { success: true, data: [] } })
      fake.enqueue(network_failure('https://shop.example/api/login'))
      await expect(http_fetch({ method: 'POST', url: 'https://shop.example/api/login', body: '{"a":1}' })).rejects.toBe(
        'error sending request for url (https://shop.example/api/login)',
      )
      const form = new FormData()
      form.append('name', 'x')
      await expect(http_fetch({ method: 'POST', url: 'https://shop.example/api/other', body: form })).rejects.toBe(
        'no scripted answer for POST https://shop.example/api/other',
      )
      const units = await http_fetch({ method: 'GET', url: 'https://shop.example/api/pos/units', headers: [['Accept', 'application/json']] })
      expect(JSON.parse(response_text(units))).toEqual({ success: true, data: [] })

      expect(fake.requests.map((r) => [r.method, r.url])).toEqual([
        ['POST', 'https://shop.example/api/login'],
        ['POST', 'https://shop.example/api/other'],
        ['GET', 'https://shop.example/api/pos/units'],
      ])
      expect(fake.requests[0].json()).toEqual({ a: 1 })
      expect(fake.requests[1].form).toBe(form)
      expect(fake.requests[1].header('content-type')).toMatch(/^multipart\/form-data; boundary=/)
      expect(fake.requests[1].text()).toContain('name="name"')
      expect(fake.requests[2].header('accept')).toBe('application/json')
      expect(fake.requests[2].body).toBeNull()
    } finally {
      fake.uninstall()
    }
  })
})
