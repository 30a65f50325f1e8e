import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  create_local_sale,
  get_last_synced_sale,
  get_pending_sales,
  mark_sale_sync_error,
  mark_sale_synced,
  mark_sale_syncing,
  reset_syncing_sales,
  Retryable,
} from './ledger'
import { open_test_ledger, queue_rows, sale_payload, sale_row, STORE_A, STORE_B, type TestLedger } from './testing/ledger_fixture'

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
const TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/

let ledger: TestLedger

beforeAll(async () => {
  ledger = await open_test_ledger()
})
afterAll(() => ledger.close())
beforeEach(() => {
  ledger.clear()
  vi.useRealTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

function item_rows(id: string) {
  return ledger.raw().prepare('SELECT * FROM sale_items WHERE sale_id = ? ORDER BY id').all(id) as Array<Record<string, unknown>>
}

async function create_at(time: string, store = STORE_A, payload = sale_payload()): Promise<string> {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(time))
  try {
    return await create_local_sale({ ...store, payload })
  } finally {
    vi.useRealTimers()
  }
}

describe('recording a sale', () => {
  it('writes one sale row, a line row per product and one queue row, all of one time and one id', async () => {
    const log = vi.spyOn(console, 'log')
    const id = await create_local_sale({ ...STORE_A, payload: sale_payload(3) })

    expect(id).toMatch(UUID_V4)
    expect(log).toHaveBeenCalledWith('Local sale created:', id)

    const sale = sale_row(ledger, id)
    expect(sale).toMatchObject({
      server_id: null,
      tenant_id: '7',
      domain: 'alpha.example',
      warehouse_id: 1,
      customer_id: 3,
      total_qty: 6,
      total_price: 60,
      grand_total: 60,
      paid_amount: 60,
      payment_mode: 'Cash',
      payment_status: 4,
      sale_status: 1,
      payment_note: '',
      sync_status: 'pending',
      synced_at: null,
    })
    expect(sale.created_at).toMatch(TIME)
    expect(sale.updated_at).toBe(sale.created_at)

    // The stored payload is the checkout's, with the local id as its last field.
    const stored = JSON.parse(sale.payload)
    expect(Object.keys(stored).at(-1)).toBe('local_sale_id')
    expect(stored).toEqual({ ...sale_payload(3), local_sale_id: id })

    const items = item_rows(id)
    expect(items.map((row) => [row.product_id, row.quantity, row.unit_price, row.subtotal])).toEqual([
      [100, 1, 10, 10],
      [101, 2, 10, 20],
      [102, 3, 10, 30],
    ])
    expect(items.every((row) => row.created_at === sale.created_at)).toBe(true)
    expect(items[1].payload).toBe(
      '{"product_id":101,"qty":2,"net_unit_price":10,"subtotal":20,"discount":0,"tax_rate":15,"tax":3,' +
        '"sale_unit":"pc","product_code":"P-1","product_batch_id":null,"imei_number":""}',
    )

    expect(queue_rows(ledger, id)).toEqual([
      {
        id: expect.any(Number),
        entity_type: 'sale',
        entity_id: id,
        operation: 'create',
        payload: sale.payload,
        status: 'pending',
        retry_count: 0,
        last_error: null,
        created_at: sale.created_at,
        updated_at: sale.created_at,
        synced_at: null,
      },
    ])
  })

  it('fills the columns and the line records with their fallbacks', async () => {
    const cases: Array<{ given: Record<string, unknown>; customer_id: number | null }> = [
      { given: {}, customer_id: null },
      { given: { customer_id: null }, customer_id: null },
      { given: { customer_id: 0 }, customer_id: null },
      { given: { customer_id: '' }, customer_id: null },
      { given: { customer_id: '12' }, customer_id: 12 },
    ]
    for (const { given, customer_id } of cases) {
      const id = await create_local_sale({
        ...STORE_A,
        payload: { warehouse_id: '2', product_id: [5], net_unit_price: [4.5], qty: [], ...given },
      })
      const sale = sale_row(ledger, id)
      expect(sale, JSON.stringify(given)).toMatchObject({
        warehouse_id: 2,
        customer_id,
        total_qty: 0,
        total_price: 0,
        grand_total: 0,
        paid_amount: 0,
        payment_mode: null,
        payment_status: 0,
        sale_status: 0,
        payment_note: null,
      })
      // No qty gives 1, no subtotal gives quantity × unit price.
      const [line] = item_rows(id)
      expect([line.quantity, line.unit_price, line.subtotal]).toEqual([1, 4.5, 4.5])
      expect(JSON.parse(String(line.payload))).toEqual({
        product_id: 5,
        qty: 1,
        net_unit_price: 4.5,
        subtotal: 4.5,
        discount: 0,
        tax_rate: 0,
        tax: 0,
        sale_unit: 'n/a',
        product_code: '',
        product_batch_id: null,
        imei_number: '',
      })
    }
  })

  it('writes no line rows for a payload without a product list, and replaces a stale local id', async () => {
    const id = await create_local_sale({
      ...STORE_A,
      payload: { warehouse_id: 1, local_sale_id: 'stale', grand_total: 5 },
    })
    expect(item_rows(id)).toEqual([])
    expect(queue_rows(ledger, id)).toHaveLength(1)
    expect(sale_row(ledger, id).payload).toBe(`{"warehouse_id":1,"grand_total":5,"local_sale_id":"${id}"}`)
  })

  it('passes on the failure of a sale row the database refuses', async () => {
    // No warehouse: the sale row itself is refused.
    await expect(create_local_sale({ ...STORE_A, payload: { product_id: [1] } })).rejects.toMatch(/NOT NULL/)
    expect(ledger.raw().prepare('SELECT count(*) AS n FROM sales').get()).toEqual({ n: 0 })
  })

  it('a write that fails after the first statement leaves no sale', async () => {
    const counts = () =>
      ['sales', 'sale_items', 'sync_queue'].map(
        (table) => (ledger.raw().prepare(`SELECT count(*) AS n FROM ${table}`).get() as { n: number }).n,
      )
    // A line without a product: refused after the sale row and the first line.
    await expect(
      create_local_sale({ ...STORE_A, payload: { warehouse_id: 1, product_id: [1, null] } }),
    ).rejects.toMatch(/NOT NULL/)
    expect(counts()).toEqual([0, 0, 0])

    // The queue row, the last statement, refused.
    ledger.raw().exec("CREATE TRIGGER refuse_queue BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'disk full'); END")
    try {
      await expect(create_local_sale({ ...STORE_A, payload: sale_payload(2) })).rejects.toMatch(/disk full/)
    } finally {
      ledger.raw().exec('DROP TRIGGER refuse_queue')
    }
    expect(counts()).toEqual([0, 0, 0])
    expect(await get_pending_sales()).toEqual([])

    // The connection is free again: the next sale is written whole.
    await create_local_sale({ ...STORE_A, payload: sale_payload(2) })
    expect(counts()).toEqual([1, 2, 1])
  })
})

describe('the states of a recorded sale', () => {
  it('lists pending sales oldest first', async () => {
    const late = await create_at('2024-05-01T10:02:00.000Z')
    const early = await create_at('2024-05-01T10:00:00.000Z')
    const middle = await create_at('2024-05-01T10:01:00.000Z')
    await mark_sale_syncing(middle)
    expect((await get_pending_sales()).map((sale) => sale.id)).toEqual([early, late])
    await reset_syncing_sales()
    expect((await get_pending_sales()).map((sale) => sale.id)).toEqual([early, middle, late])
  })

  it('moves sale and queue row together, with one time per mark', async () => {
    const id = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    const step = async (mark: () => Promise<void>) => {
      await new Promise((resolve) => setTimeout(resolve, 2))
      await mark()
      const sale = sale_row(ledger, id)
      const [queue] = queue_rows(ledger, id)
      expect(queue.updated_at).toBe(sale.updated_at)
      return { sale, queue }
    }

    let { sale, queue } = await step(() => mark_sale_syncing(id))
    expect([sale.sync_status, queue.status, queue.retry_count]).toEqual(['syncing', 'syncing', 0])

    ;({ sale, queue } = await step(() => mark_sale_sync_error(id, 'error sending request for url (x)')))
    expect([sale.sync_status, queue.status, queue.retry_count, queue.last_error]).toEqual([
      'pending',
      'pending',
      1,
      'error sending request for url (x)',
    ])

    await mark_sale_syncing(id)
    ;({ sale, queue } = await step(() => reset_syncing_sales()))
    expect([sale.sync_status, queue.status, queue.retry_count, queue.last_error]).toEqual([
      'pending',
      'pending',
      1,
      'error sending request for url (x)',
    ])

    await mark_sale_syncing(id)
    ;({ sale, queue } = await step(() => mark_sale_synced(id, 41)))
    expect(sale).toMatchObject({ sync_status: 'synced', server_id: 41, synced_at: sale.updated_at })
    expect(queue).toMatchObject({ status: 'synced', last_error: null, synced_at: sale.updated_at, retry_count: 1 })

    // A synced queue row is never taken back.
    await mark_sale_syncing(id)
    expect(queue_rows(ledger, id)[0].status).toBe('synced')
  })

  it('fails a sale for good on a failure that is not retryable', async () => {
    const id = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_sync_error(id, 'Insufficient stock', Retryable.No)
    expect(sale_row(ledger, id).sync_status).toBe('failed')
    expect(queue_rows(ledger, id)[0]).toMatchObject({ status: 'failed', retry_count: 1, last_error: 'Insufficient stock' })
    expect(await get_pending_sales()).toEqual([])
  })
})

describe('the last synchronised sale', () => {
  it('is the store’s latest accepted sale with a back-office id', async () => {
    const set_times = (id: string, synced_at: string, updated_at: string) =>
      ledger.raw().prepare('UPDATE sales SET synced_at = ?, updated_at = ? WHERE id = ?').run(synced_at, updated_at, id)

    expect(await get_last_synced_sale(STORE_A.tenant_id, STORE_A.domain)).toBeNull()

    const older = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_synced(older, 10)
    set_times(older, '2024-05-01T10:00:00.000Z', '2024-05-01T10:00:00.000Z')
    const newer = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_synced(newer, 11)
    set_times(newer, '2024-05-01T11:00:00.000Z', '2024-05-01T11:00:00.000Z')
    const tied = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_synced(tied, 12)
    set_times(tied, '2024-05-01T11:00:00.000Z', '2024-05-01T11:00:05.000Z')

    // Later ones that do not count: id-less, failed, pending, other tenant, other domain.
    const id_less = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_synced(id_less, null)
    const failed = await create_local_sale({ ...STORE_A, payload: sale_payload() })
    await mark_sale_sync_error(failed, 'refused', Retryable.No)
    await create_local_sale({ ...STORE_A, payload: sale_payload() })
    const other_tenant = await create_local_sale({ ...STORE_A, tenant_id: STORE_B.tenant_id, payload: sale_payload() })
    await mark_sale_synced(other_tenant, 20)
    const other_domain = await create_local_sale({ ...STORE_A, domain: STORE_B.domain, payload: sale_payload() })
    await mark_sale_synced(other_domain, 21)
    for (const id of [id_less, failed, other_tenant, other_domain]) set_times(id, '2024-06-01T00:00:00.000Z', '2024-06-01T00:00:00.000Z')

    const last = await get_last_synced_sale(STORE_A.tenant_id, STORE_A.domain)
    expect(last).toMatchObject({ id: tied, server_id: 12, sync_status: 'synced', tenant_id: '7' })
    expect(JSON.parse(last!.payload).local_sale_id).toBe(tied)
    expect(await get_last_synced_sale(STORE_B.tenant_id, STORE_B.domain)).toBeNull()
  })
})
