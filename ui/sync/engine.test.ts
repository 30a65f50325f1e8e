import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_http_driver } from '../platform/http'
import { create_local_sale, get_pending_sales, mark_sale_syncing, sync_pending_sales } from './index'
import {
  open_test_ledger,
  queue_rows,
  sale_payload,
  sale_row,
  sign_in,
  STORE_A,
  STORE_B,
  type TestLedger,
} from './testing/ledger_fixture'
import {
  accepted,
  receipt_answer,
  scripted_backoffice,
  type Outcome,
  type Script,
  type ScriptedBackoffice,
} from './testing/scripted_backoffice'
import { accepted_reply, start_local_backoffice, type LocalBackoffice, type Reply } from './testing/local_backoffice'

// The printer side: what was printed, how often the drawer opened, and how each behaves.
const printer = vi.hoisted(() => ({
  printed: [] as unknown[],
  drawer_pulses: 0,
  print: 'prints' as 'prints' | 'auto print off' | 'fails',
  drawer_fails: false,
}))

// The printing module only: the receipt step around it runs for real.
vi.mock('../receipt/printing', () => ({
  print_receipt: async (receipt: unknown) => {
    if (printer.print === 'fails') throw 'printer offline'
    if (printer.print === 'prints') printer.printed.push(receipt)
  },
  pulse_cash_drawer: async () => {
    if (printer.drawer_fails) throw 'drawer jammed'
    printer.drawer_pulses++
  },
}))

type Level = 'log' | 'warn' | 'error'
let lines: Array<[Level, ...unknown[]]> = []

let ledger: TestLedger
let backoffice: ScriptedBackoffice

function serve(script: Script = {}): void {
  backoffice = scripted_backoffice(script)
  set_http_driver(backoffice.driver)
}

beforeAll(async () => {
  ledger = await open_test_ledger()
})
afterAll(() => ledger.close())
beforeEach(async () => {
  ledger.clear()
  ledger.raw().exec('DROP TRIGGER IF EXISTS queue_write_fails')
  ledger.raw().exec('DROP TRIGGER IF EXISTS synced_write_fails')
  Object.assign(printer, { printed: [], drawer_pulses: 0, print: 'prints', drawer_fails: false })
  lines = []
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push([level, ...args]))
  }
  vi.spyOn(console, 'info').mockImplementation(() => {})
  serve()
  await sign_in(STORE_A)
})
afterEach(() => {
  set_http_driver(null)
  vi.useRealTimers()
  vi.restoreAllMocks()
})

interface SaleSpec {
  at: string
  store?: { tenant_id: string; domain: string }
  payload?: Record<string, unknown>
  stored_payload?: string
}

async function record(spec: SaleSpec): Promise<string> {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(spec.at))
  try {
    const id = await create_local_sale({ ...(spec.store ?? STORE_A), payload: spec.payload ?? sale_payload(2) })
    if (spec.stored_payload !== undefined) {
      ledger.raw().prepare('UPDATE sales SET payload = ? WHERE id = ?').run(spec.stored_payload, id)
    }
    return id
  } finally {
    vi.useRealTimers()
  }
}

// [sync_status, server_id, retry_count, last_error] of a sale and its queue row.
type State = [string, number | null, number, string | null]

function state_of(id: string): State {
  const sale = sale_row(ledger, id)
  const [queue] = queue_rows(ledger, id)
  expect(queue.status).toBe(sale.sync_status)
  return [sale.sync_status, sale.server_id, queue.retry_count, queue.last_error]
}

const AT = ['2024-05-01T10:00:00.000Z', '2024-05-01T10:01:00.000Z', '2024-05-01T10:02:00.000Z']
const three = (): SaleSpec[] => AT.map((at) => ({ at }))
const NETWORK_TEXT = 'error sending request for url (/pos/sales)'

interface Scenario {
  name: string
  sales: SaleSpec[]
  script?: Script
  print?: typeof printer.print
  drawer_fails?: boolean
  // Indexes into `sales`, in the order the back office received them.
  pushed: number[]
  states: State[]
  receipts?: number[]
  drawer_pulses?: number
  // Lines that must appear (levels and leading arguments).
  logs?: Array<[Level, ...unknown[]]>
}

const scenarios: Scenario[] = [
  {
    name: 'sends the pending sales oldest first and prints each receipt',
    sales: [{ at: AT[2] }, { at: AT[0] }, { at: AT[1] }],
    pushed: [1, 2, 0],
    states: [
      ['synced', 502, 0, null],
      ['synced', 500, 0, null],
      ['synced', 501, 0, null],
    ],
    receipts: [500, 501, 502],
    drawer_pulses: 3,
    logs: [
      ['log', 'Pending sales:', 3],
      ['log', 'Loading receipt:', 500],
      ['log', 'Receipt printed successfully:', 500],
    ],
  },
  {
    name: 'a network failure on the second sale leaves it and the third pending and stops the run',
    sales: three(),
    script: { push: (_, n) => (n === 1 ? { network: true } : accepted(500 + n)) },
    pushed: [0, 1],
    states: [
      ['synced', 500, 0, null],
      ['pending', null, 1, NETWORK_TEXT],
      ['pending', null, 0, null],
    ],
    logs: [
      ['warn', 'Sale sync paused due to network:', expect.any(String), NETWORK_TEXT],
      ['warn', 'Stopping sales sync until connection returns'],
    ],
  },
  {
    name: 'a refusal with a message fails that sale and the run goes on',
    sales: three().slice(0, 2),
    script: {
      push: (_, n) => (n === 0 ? { status: 422, answer: { success: false, message: 'الكمية غير متوفرة' } } : accepted(500 + n)),
    },
    pushed: [0, 1],
    states: [
      ['failed', null, 1, 'الكمية غير متوفرة'],
      ['synced', 501, 0, null],
    ],
    logs: [['error', 'Sale rejected by server:', expect.any(String), 'الكمية غير متوفرة']],
  },
  {
    name: 'a refusal whose message holds "Connection" is still a refusal: the words of a text decide nothing',
    sales: three().slice(0, 2),
    script: {
      push: (_, n) => (n === 0 ? { status: 422, answer: { success: false, message: 'Database Connection lost' } } : accepted(500 + n)),
    },
    pushed: [0, 1],
    states: [
      ['failed', null, 1, 'Database Connection lost'],
      ['synced', 501, 0, null],
    ],
  },
  {
    name: 'an empty text from the HTTP service is recorded as the fixed sentence and leaves the sale pending',
    sales: three().slice(0, 2),
    script: { push: (_, n) => (n === 0 ? { bare: '' } : accepted(500 + n)) },
    pushed: [0],
    states: [
      ['pending', null, 1, 'تعذر مزامنة البيع'],
      ['pending', null, 0, null],
    ],
  },
  {
    name: 'an answer that is not a success and has no message is refused as "HTTP 200"',
    sales: three().slice(0, 1),
    script: { push: () => ({ answer: { data: { id: 3 } } }) },
    pushed: [0],
    states: [['failed', null, 1, 'HTTP 200']],
  },
  {
    name: 'sales of another tenant or another domain are left pending, untouched, and never sent',
    sales: [
      { at: AT[0], store: STORE_B },
      { at: AT[1], store: { tenant_id: STORE_A.tenant_id, domain: STORE_B.domain } },
      { at: AT[2] },
    ],
    pushed: [2],
    states: [
      ['pending', null, 0, null],
      ['pending', null, 0, null],
      ['synced', 500, 0, null],
    ],
    logs: [
      ['warn', 'Sale belongs to another tenant', { sale_id: expect.any(String), sale_tenant: '9', session_tenant: '7' }],
      [
        'warn',
        'Sale belongs to another domain',
        { sale_id: expect.any(String), sale_domain: 'beta.example', session_domain: 'alpha.example' },
      ],
    ],
  },
  {
    name: 'an unreadable stored payload fails the sale without sending it',
    sales: [{ at: AT[0], stored_payload: '{"warehouse_id":1,' }, { at: AT[1], stored_payload: '[1,2]' }, { at: AT[2] }],
    pushed: [2],
    states: [
      ['failed', null, 1, 'Invalid local sale payload'],
      ['failed', null, 1, 'Invalid local sale payload'],
      ['synced', 500, 0, null],
    ],
    logs: [['error', 'Invalid local sale payload', expect.any(String)]],
  },
  {
    name: 'an id only in data.sale_id as numeric text becomes the server id',
    sales: three().slice(0, 1),
    script: { push: () => ({ answer: { success: true, data: { sale_id: '77' } } }) },
    pushed: [0],
    states: [['synced', 77, 0, null]],
    receipts: [77],
  },
  {
    name: 'an answer without any id leaves the sale synced without one and prints nothing',
    sales: three().slice(0, 1),
    script: { push: () => ({ answer: { success: true, data: {} } }) },
    pushed: [0],
    states: [['synced', null, 0, null]],
    receipts: [],
    drawer_pulses: 0,
    logs: [['log', 'Sale synced successfully:', { local_id: expect.any(String), server_id: null }]],
  },
  {
    name: 'a receipt paid "CASH" opens the drawer after printing',
    sales: three().slice(0, 1),
    script: { receipt: (id) => receipt_answer(id, 'CASH') },
    pushed: [0],
    states: [['synced', 500, 0, null]],
    receipts: [500],
    drawer_pulses: 1,
  },
  {
    name: 'a receipt paid by card prints without opening the drawer',
    sales: three().slice(0, 1),
    script: { receipt: (id) => receipt_answer(id, 'Card') },
    pushed: [0],
    states: [['synced', 500, 0, null]],
    receipts: [500],
    drawer_pulses: 0,
  },
  {
    name: 'with automatic printing off a cash sale still opens the drawer',
    sales: three().slice(0, 1),
    print: 'auto print off',
    pushed: [0],
    states: [['synced', 500, 0, null]],
    receipts: [500],
    drawer_pulses: 1,
    logs: [['log', 'Receipt printed successfully:', 500]],
  },
  {
    name: 'a printing failure keeps the sale synced, is logged twice and opens no drawer',
    sales: three().slice(0, 1),
    print: 'fails',
    pushed: [0],
    states: [['synced', 500, 0, null]],
    receipts: [500],
    drawer_pulses: 0,
    logs: [
      ['error', 'Receipt printing failed:', 'printer offline'],
      ['error', 'Receipt printing error details:', { type: 'string', message: 'printer offline', raw: 'printer offline' }],
      ['log', 'Sale synced successfully:', { local_id: expect.any(String), server_id: 500 }],
    ],
  },
  {
    name: 'a drawer failure is a warning and the receipt still counts as printed',
    sales: three().slice(0, 1),
    drawer_fails: true,
    pushed: [0],
    states: [['synced', 500, 0, null]],
    logs: [
      ['warn', 'Cash drawer open failed:', 'drawer jammed'],
      ['log', 'Receipt printed successfully:', 500],
    ],
  },
  {
    name: 'a refused receipt request is logged and prints nothing',
    sales: three().slice(0, 1),
    script: { receipt: () => ({ status: 404, answer: { success: false } }) },
    pushed: [0],
    states: [['synced', 500, 0, null]],
    drawer_pulses: 0,
    logs: [
      ['error', 'Receipt printing failed:', 'تعذر تحميل الإيصال'],
      ['error', 'Receipt printing error details:', { type: 'Error', message: 'تعذر تحميل الإيصال', raw: expect.any(Error) }],
    ],
  },
  {
    name: 'a receipt answer without its record is a warning',
    sales: three().slice(0, 1),
    script: { receipt: () => ({ answer: { success: true, data: null } }) },
    pushed: [0],
    states: [['synced', 500, 0, null]],
    drawer_pulses: 0,
    logs: [['warn', 'Receipt API returned invalid response:', { success: true, data: null }]],
  },
]

const ERROR_PAGE = '<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>nginx timeout</body></html>'
const PAUSED = {
  network: ['Sale sync paused due to network:', 'Stopping sales sync until connection returns'],
  redirected: ['Sale sync paused, push redirected:', 'Stopping sales sync until the back office takes sales at its address'],
  session: ['Sale sync paused, session refused:', 'Stopping sales sync until the cashier signs in again'],
  busy: ['Sale sync paused, back office busy:', 'Stopping sales sync until the back office takes sales again'],
  server: ['Sale sync paused, back office failed:', 'Stopping sales sync until the back office answers'],
  local: ['Sale sync paused, local database failed:', 'Stopping sales sync until the ledger can be written'],
}
const SENDING = expect.stringMatching(/^error sending request for url \(http:\/\/127\.0\.0\.1:\d+\/pos\/sales\)$/)
const EMPTY = 'JSON Parse error: Unexpected EOF'
const NOT_JSON = 'JSON Parse error: Unrecognized token'
const moved = (status: number, location: string, body?: unknown): Reply => ({ status, body, headers: { Location: location } })

// The first of two sales meets the failure, from a real server. Only the back
// office's JSON refusal of the sale fails it; every other kind leaves it
// pending, stops the run before the second sale, and counts the attempt.
const failure_kinds: Array<[string, Reply, 'pending' | 'failed', unknown, keyof typeof PAUSED | 'refused']> = [
  ['a connection dropped once the push went out', { drop: true }, 'pending', SENDING, 'network'],
  ['a 301 to a list of the back office', moved(301, '/pos/products'), 'pending', EMPTY, 'redirected'],
  ['a 302 to another host, with a body that looks accepted', moved(302, 'https://elsewhere.example/api/pos/sales', { success: true, data: { id: 9 } }), 'pending', 'HTTP 302', 'redirected'],
  ['a 303 to a file', moved(303, 'file:///etc/passwd'), 'pending', EMPTY, 'redirected'],
  ['a 307 outside /api, with a page', moved(307, '/login', ERROR_PAGE), 'pending', NOT_JSON, 'redirected'],
  ['a 308 with the back office\'s message', moved(308, '/pos/sales', { success: false, message: 'انتقل' }), 'pending', 'انتقل', 'redirected'],
  ['a refused session (401)', { status: 401, body: { message: 'Unauthenticated.' } }, 'pending', 'Unauthenticated.', 'session'],
  ['a refused store (403) without a message', { status: 403, body: { success: false } }, 'pending', 'HTTP 403', 'session'],
  ['an expired session (419)', { status: 419, body: { message: 'CSRF token mismatch.' } }, 'pending', 'CSRF token mismatch.', 'session'],
  ['a 408 whose message names no time-out', { status: 408, body: { success: false, message: 'أعد المحاولة' } }, 'pending', 'أعد المحاولة', 'busy'],
  ['a 425', { status: 425, body: { success: false, message: 'Too Early' } }, 'pending', 'Too Early', 'busy'],
  ['a 429', { status: 429, body: { success: false, message: 'Too Many Attempts.' } }, 'pending', 'Too Many Attempts.', 'busy'],
  ['a 500 with an HTML page', { status: 500, body: ERROR_PAGE }, 'pending', NOT_JSON, 'server'],
  ['a 502 with no body', { status: 502 }, 'pending', EMPTY, 'server'],
  ['a 503 with the back office\'s message', { status: 503, body: { success: false, message: 'الخدمة متوقفة' } }, 'pending', 'الخدمة متوقفة', 'server'],
  ['a 500 without a message', { status: 500, body: { success: false } }, 'pending', 'HTTP 500', 'server'],
  ['a 200 with a portal\'s HTML page', { status: 200, body: ERROR_PAGE }, 'pending', NOT_JSON, 'server'],
  ['a 422 with a proxy\'s HTML page', { status: 422, body: ERROR_PAGE }, 'pending', NOT_JSON, 'server'],
  ['a 422 refusal of the sale', { status: 422, body: { success: false, message: 'الكمية غير متوفرة' } }, 'failed', 'الكمية غير متوفرة', 'refused'],
  ['a 422 refusal whose message says "connection timeout"', { status: 422, body: { success: false, message: 'connection timeout' } }, 'failed', 'connection timeout', 'refused'],
  ['a 404 refusal in JSON', { status: 404, body: { success: false, message: 'Not Found' } }, 'failed', 'Not Found', 'refused'],
  ['a 409 refusal without a message', { status: 409, body: { success: false } }, 'failed', 'HTTP 409', 'refused'],
  ['a 200 that is not a success', { status: 200, body: { success: false, message: 'المستودع غير موجود' } }, 'failed', 'المستودع غير موجود', 'refused'],
]

describe('a failed push', () => {
  let office: LocalBackoffice

  beforeAll(async () => {
    office = await start_local_backoffice()
  })
  afterAll(() => office.close())

  it.each(failure_kinds)('by %s', async (_kind, reply, state, text, kind) => {
    office.pushes.length = 0
    office.answer = (n) => (n === 0 ? reply : accepted_reply(500 + n))
    set_http_driver(office.driver)
    const [first, second] = [await record({ at: AT[0] }), await record({ at: AT[1] })]

    await sync_pending_sales()

    expect(state_of(first)).toEqual([state, null, 1, text])
    if (kind === 'refused') {
      expect(lines).toContainEqual(['error', 'Sale rejected by server:', first, text])
      expect(state_of(second)).toEqual(['synced', 501, 0, null])
    } else {
      const [paused, stopping] = PAUSED[kind]
      expect(lines).toContainEqual(['warn', paused, first, text])
      expect(lines).toContainEqual(['warn', stopping])
      expect(office.pushes.map((push) => push.local_sale_id)).toEqual([first])
      expect(state_of(second)).toEqual(['pending', null, 0, null])

      // Once the back office answers normally again, the next run books both, each once.
      office.answer = (n) => accepted_reply(500 + n)
      await sync_pending_sales()
      expect([state_of(first), state_of(second)]).toEqual([
        ['synced', 501, 1, null],
        ['synced', 502, 0, null],
      ])
      expect(office.pushes.map((push) => push.local_sale_id)).toEqual([first, first, second])
    }
  })

  it('a failure to record the accepted sale leaves it pending, and the next run sends it again under its id', async () => {
    const [first, second] = [await record({ at: AT[0] }), await record({ at: AT[1] })]
    ledger
      .raw()
      .exec(
        'CREATE TRIGGER synced_write_fails BEFORE UPDATE OF sync_status ON sales ' +
          "WHEN NEW.sync_status = 'synced' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
      )
    await sync_pending_sales()
    expect([state_of(first), state_of(second)]).toEqual([
      ['pending', null, 1, 'disk I/O error'],
      ['pending', null, 0, null],
    ])
    expect(lines).toContainEqual(['warn', PAUSED.local[0], first, 'disk I/O error'])
    expect(lines).toContainEqual(['warn', PAUSED.local[1]])

    ledger.raw().exec('DROP TRIGGER synced_write_fails')
    await sync_pending_sales()
    expect(state_of(first)).toEqual(['synced', 501, 1, null])
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([first, first, second])
  })

  it('a 500 page, then a refused session, then a normal answer: nothing is failed and each sale goes out once', async () => {
    const answers: Outcome[] = [
      { status: 500, answer: ERROR_PAGE },
      { status: 401, answer: { message: 'Unauthenticated.' } },
    ]
    serve({ push: (_, n) => answers[n] ?? accepted(500 + n) })
    const ids = [await record({ at: AT[0] }), await record({ at: AT[1] })]

    await sync_pending_sales()
    expect(ids.map(state_of)).toEqual([
      ['pending', null, 1, 'JSON Parse error: Unrecognized token'],
      ['pending', null, 0, null],
    ])
    await sync_pending_sales()
    expect(ids.map(state_of)).toEqual([
      ['pending', null, 2, 'Unauthenticated.'],
      ['pending', null, 0, null],
    ])
    await sync_pending_sales()
    expect(ids.map(state_of)).toEqual([
      ['synced', 502, 2, null],
      ['synced', 503, 0, null],
    ])
    // The first sale was offered three times under one local id; each was accepted once.
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([ids[0], ids[0], ids[0], ids[1]])
  })

  it('a sale of another store waits, untouched, and goes out with its own store\'s token once that store signs in', async () => {
    const of_a = await record({ at: AT[0] })
    const of_b = await record({ at: AT[1], store: STORE_B })
    await sign_in(STORE_B, 'token-b')

    await sync_pending_sales()
    expect([state_of(of_a), state_of(of_b)]).toEqual([
      ['pending', null, 0, null],
      ['synced', 500, 0, null],
    ])
    expect(sale_row(ledger, of_a).updated_at).toBe(sale_row(ledger, of_a).created_at)

    await sign_in(STORE_A, 'token-a')
    await sync_pending_sales()
    expect(state_of(of_a)).toEqual(['synced', 501, 0, null])
    const sent = backoffice.pushes.map((push) => [
      push.body.local_sale_id,
      push.headers.find(([name]) => name === 'Authorization')?.[1],
      push.headers.find(([name]) => name === 'X-Tenant-Domain')?.[1],
    ])
    expect(sent).toEqual([
      [of_b, 'Bearer token-b', STORE_B.domain],
      [of_a, 'Bearer token-a', STORE_A.domain],
    ])
  })
})

describe('a synchronisation run', () => {
  it.each(scenarios)('$name', async (scenario) => {
    serve(scenario.script)
    printer.print = scenario.print ?? 'prints'
    printer.drawer_fails = scenario.drawer_fails ?? false
    const ids: string[] = []
    for (const spec of scenario.sales) ids.push(await record(spec))

    await expect(sync_pending_sales()).resolves.toBeUndefined()

    // Every push is the stored payload, carrying its local id, with the session's credentials.
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual(scenario.pushed.map((k) => ids[k]))
    for (const push of backoffice.pushes) {
      const id = String(push.body.local_sale_id)
      expect(push.body).toEqual(JSON.parse(sale_row(ledger, id).payload))
      expect(push.headers).toContainEqual(['Authorization', 'Bearer token-abc'])
      expect(push.headers).toContainEqual(['X-Tenant-Domain', 'alpha.example'])
    }

    expect(ids.map(state_of)).toEqual(scenario.states)
    if (scenario.receipts) expect(backoffice.receipt_requests).toEqual(scenario.receipts)
    if (scenario.drawer_pulses !== undefined) expect(printer.drawer_pulses).toBe(scenario.drawer_pulses)
    for (const line of scenario.logs ?? []) expect(lines).toContainEqual(line)
    // A synced sale carries its acceptance time; the others have none.
    for (const id of ids) {
      const sale = sale_row(ledger, id)
      expect(sale.synced_at === null).toBe(sale.sync_status !== 'synced')
    }
  })

  it('without a stored session sends nothing and touches no sale', async () => {
    const left_syncing = await record({ at: AT[0] })
    await mark_sale_syncing(left_syncing)
    const pending = await record({ at: AT[1] })

    ledger.raw().prepare('DELETE FROM auth_session').run()
    await sync_pending_sales()
    // A token that cannot be unprotected reads as empty: signed out as well.
    await sign_in(STORE_A, '')
    await sync_pending_sales()

    expect(lines.filter(([level]) => level === 'warn')).toEqual([
      ['warn', 'Cannot sync sales: no auth session'],
      ['warn', 'Cannot sync sales: no auth session'],
    ])
    expect(backoffice.pushes).toEqual([])
    expect([state_of(left_syncing)[0], state_of(pending)[0]]).toEqual(['syncing', 'pending'])
  })

  it('logs "No pending sales" when there is nothing to send', async () => {
    await sync_pending_sales()
    expect(lines).toContainEqual(['log', 'No pending sales'])
    expect(backoffice.pushes).toEqual([])
  })

  it('runs one at a time, and a sale saved during a run waits for the next one', async () => {
    const first = await record({ at: AT[0] })
    let saved_during_run = ''
    serve({
      push: async (_, n) => {
        if (n === 0) {
          await sync_pending_sales()
          saved_during_run = await create_local_sale({ ...STORE_A, payload: sale_payload(1) })
        }
        return accepted(500 + n)
      },
    })

    await sync_pending_sales()
    expect(lines).toContainEqual(['log', 'Sales sync already running'])
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([first])
    expect((await get_pending_sales()).map((sale) => sale.id)).toEqual([saved_during_run])

    await sync_pending_sales()
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([first, saved_during_run])
    expect(state_of(saved_during_run)).toEqual(['synced', 501, 0, null])
  })

  it('sends again, with the same local id, a sale that a cut-off run left syncing', async () => {
    const id = await record({ at: AT[0] })
    await mark_sale_syncing(id)

    await sync_pending_sales()

    expect(backoffice.pushes).toHaveLength(1)
    expect(backoffice.pushes[0].body.local_sale_id).toBe(id)
    expect(state_of(id)).toEqual(['synced', 500, 0, null])
  })

  it('ends with "Sales sync engine error:" when a failure mark itself fails, and the next run starts', async () => {
    const refused = await record({ at: AT[0] })
    const next = await record({ at: AT[1] })
    serve({ push: (_, n) => (n === 0 ? { status: 422, answer: { message: 'refused' } } : accepted(500 + n)) })
    // Only the failure mark's queue write fails.
    ledger
      .raw()
      .exec(
        'CREATE TRIGGER queue_write_fails BEFORE UPDATE OF retry_count ON sync_queue ' +
          "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
      )

    await expect(sync_pending_sales()).resolves.toBeUndefined()
    expect(lines).toContainEqual(['error', 'Sales sync engine error:', 'disk I/O error'])
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([refused])

    ledger.raw().exec('DROP TRIGGER queue_write_fails')
    await sync_pending_sales()
    expect(lines).not.toContainEqual(['log', 'Sales sync already running'])
    expect(backoffice.pushes.map((push) => push.body.local_sale_id)).toEqual([refused, next])
    expect(state_of(next)).toEqual(['synced', 501, 0, null])
  })
})
