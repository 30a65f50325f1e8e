// The receipt step over the real printing module and printer settings; only
// the native print command is replaced, so the bytes it was handed are seen.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_http_driver } from '../platform/http'
import { decode_call, set_invoke_transport } from '../platform/invoke'
import { set_setting } from '../store'
import { create_local_sale, sync_pending_sales } from './index'
import { open_test_ledger, sale_payload, sale_row, sign_in, STORE_A, type TestLedger } from './testing/ledger_fixture'
import { receipt_answer, scripted_backoffice } from './testing/scripted_backoffice'

let ledger: TestLedger
let print_jobs: Array<{ printerName: string; data: number[] }> = []

beforeAll(async () => {
  ledger = await open_test_ledger()
})
afterAll(() => ledger.close())
beforeEach(async () => {
  ledger.clear()
  ledger.raw().prepare('DELETE FROM app_settings').run()
  print_jobs = []
  set_invoke_transport(async (message) => {
    const call = decode_call(message) as { cmd: string; args: { printerName: string; data: number[] } }
    if (call.cmd !== 'print_raw') throw `unexpected command ${call.cmd}`
    print_jobs.push(call.args)
    return 'null'
  })
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  await sign_in(STORE_A)
})
afterEach(() => {
  set_invoke_transport(null)
  set_http_driver(null)
  vi.restoreAllMocks()
})

const DRAWER_PULSE = [27, 112, 0, 25, 250]

describe('the receipt step with the real printer settings', () => {
  it.each([
    { name: 'a cash receipt opens the drawer with automatic printing off', mode: 'cash', drawer: '1', jobs: 1 },
    { name: 'a card receipt does not', mode: 'Credit Card', drawer: '1', jobs: 0 },
    { name: 'the drawer setting off keeps it shut', mode: 'CASH', drawer: '0', jobs: 0 },
  ])('$name', async ({ mode, drawer, jobs }) => {
    await set_setting('printer_auto_print', '0')
    await set_setting('printer_open_cash_drawer', drawer)
    await set_setting('printer_name', 'POS-TEST')
    set_http_driver(scripted_backoffice({ receipt: (id) => receipt_answer(id, mode) }).driver)
    const id = await create_local_sale({ ...STORE_A, payload: sale_payload() })

    await sync_pending_sales()

    expect(sale_row(ledger, id).sync_status).toBe('synced')
    expect(print_jobs).toEqual(Array.from({ length: jobs }, () => ({ printerName: 'POS-TEST', data: DRAWER_PULSE })))
  })

  it('a printer that cannot be named fails the print, keeps the sale synced and opens no drawer', async () => {
    await set_setting('printer_name', '   ')
    set_http_driver(scripted_backoffice().driver)
    const id = await create_local_sale({ ...STORE_A, payload: sale_payload() })

    await sync_pending_sales()

    expect(sale_row(ledger, id)).toMatchObject({ sync_status: 'synced', server_id: 500 })
    expect(print_jobs).toEqual([])
    expect(console.error).toHaveBeenCalledWith('Receipt printing failed:', 'لم يتم تحديد اسم الطابعة')
  })
})
