import { afterEach, describe, expect, it } from 'vitest'
import { set_invoke_transport } from './invoke'
import { load, set_sql_driver } from './sql'

interface Call {
  cmd: string
  args: Record<string, unknown>
}

// Plays the SQL service over the bridge: the select answers its first part,
// each "nextPart" read the next one; every call is kept.
function fake_service(parts: Array<string | { reject: string }>): Call[] {
  const calls: Call[] = []
  set_invoke_transport(async (message) => {
    const call = JSON.parse(message) as Call
    calls.push(call)
    if (call.cmd === 'plugin:sql|load') return JSON.stringify(call.args.db)
    const next = parts.shift()
    if (next === undefined) throw 'no rows left to read for select 3'
    if (typeof next === 'object') throw next.reject
    return next
  })
  return calls
}

afterEach(() => {
  set_invoke_transport(null)
  set_sql_driver(null)
})

describe('a select over the shell service', () => {
  it('reads every part in order, two reads ahead of the part it parses', async () => {
    const calls = fake_service(['3\n[{"n":1},{"n":2}]', '3\n[{"n":3}]', '\n[{"n":4,"s":"قهوة"}]'])
    const db = await load('sqlite:velmora_pos.db')
    const rows = await db.select('SELECT payload FROM products ORDER BY name, id', [], ['payload'])
    expect(rows).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }, { n: 4, s: 'قهوة' }])
    expect(calls.slice(1)).toEqual([
      {
        cmd: 'plugin:sql|select',
        args: {
          db: 'sqlite:velmora_pos.db',
          query: 'SELECT payload FROM products ORDER BY name, id',
          values: [],
          inParts: true,
          jsonColumns: ['payload'],
        },
      },
      // Two reads ahead; the one after the last part is refused and let go.
      { cmd: 'plugin:sql|select', args: { db: 'sqlite:velmora_pos.db', nextPart: '3' } },
      { cmd: 'plugin:sql|select', args: { db: 'sqlite:velmora_pos.db', nextPart: '3' } },
      { cmd: 'plugin:sql|select', args: { db: 'sqlite:velmora_pos.db', nextPart: '3' } },
    ])
  })

  it('answers a one-part select with one call, and fails as a whole when a later part fails', async () => {
    let calls = fake_service(['\n[]'])
    const db = await load('sqlite:velmora_pos.db')
    expect(await db.select('SELECT 1 WHERE 0')).toEqual([])
    expect(calls.length).toBe(2)

    calls = fake_service(['3\n[{"n":1}]', { reject: 'column payload holds a text that is not JSON' }])
    await expect(db.select('SELECT payload FROM products', [], ['payload'])).rejects.toBe(
      'column payload holds a text that is not JSON',
    )
    // A part that does not parse fails the select; the reads already asked for are let go.
    calls = fake_service(['3\n[{"n":1}', '\n[]'])
    await expect(db.select('SELECT payload FROM products')).rejects.toThrow(SyntaxError)
    expect(calls.map((call) => call.args.nextPart)).toEqual([undefined, '3', '3'])
  })
})
