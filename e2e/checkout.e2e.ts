// The road of one sale in the real program: from the product grid to the
// confirm button, into the local ledger, to the demo back office exactly once,
// and out at a private CUPS queue as a raster receipt, with the drawer pulse
// as its own job for cash. Screenshots of the payment dialog in each mode are
// kept as artifacts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { App, DemoBackOffice, Display, KEY } from './harness'
import { back_office, back_office_token, expect_booked_once, stock_of } from './back_office'
import { PrivateCups } from './cups'
import { raster_of } from './receipt/raster'
import {
  add_product,
  choose_warehouse,
  confirm_and_wait_saved,
  open_payment,
  screenshots,
  sign_in_to_sale_screen,
} from './sale_screen'

const SIZES: Array<[number, number]> = [
  [800, 600],
  [1280, 800],
]

const DRAWER_PULSE = [27, 112, 0, 25, 250]

interface LedgerSale {
  id: string
  server_id: number | null
  sync_status: string
  payment_mode: string
  grand_total: number
  payload: string
}

function expect_raster_receipt(job: Buffer): void {
  expect([...job.subarray(0, 9)]).toEqual([27, 64, 27, 97, 1, 29, 118, 48, 0])
  const raster = raster_of(job)
  expect(raster.width_bytes).toBe(72)
  expect(raster.rows).toBeGreaterThan(300)
  expect(job.length).toBe(13 + raster.width_bytes * raster.rows + 7)
  expect([...job.subarray(-7)]).toEqual([10, 10, 10, 10, 29, 86, 0])
}

describe.skipIf(!PrivateCups.available())('checkout in the program', () => {
  let display: Display
  let cups: PrivateCups
  let office: DemoBackOffice | undefined
  let app: App

  beforeAll(async () => {
    display = await Display.start()
    cups = await PrivateCups.start('POS-80')
    office = await DemoBackOffice.start()
    app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
    await sign_in_to_sale_screen(app)
    await app.wait_for_element('#pos-warehouse option:not([value=""])')
    await choose_warehouse(app, 'المستودع الرئيسي')
  })

  afterAll(async () => {
    await app?.close()
    await office?.stop()
    await cups?.stop()
    await display?.stop()
  })

  function ledger(): LedgerSale[] {
    const db = new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { readonly: true })
    try {
      return db.prepare('SELECT * FROM sales ORDER BY created_at').all() as LedgerSale[]
    } finally {
      db.close()
    }
  }

  async function settled_sale(index: number): Promise<LedgerSale> {
    return app.wait_until(async () => {
      const sale = ledger()[index]
      return sale && sale.sync_status === 'synced' ? sale : undefined
    }, `sale ${index} synchronised`)
  }

  async function mode(value: string): Promise<void> {
    await app.click(await app.find(`.mode-button[data-mode="${value}"]`))
  }

  async function type_into(css: string, text: string): Promise<void> {
    const field = await app.find(css)
    await app.clear(field)
    await app.type(field, text)
  }

  const focused = () => app.execute<string>('return document.activeElement?.id ?? ""')

  async function choose_customer(id: string): Promise<void> {
    await app.execute(
      `const select = document.querySelector('#pay-customer');
       select.value = arguments[0];
       select.dispatchEvent(new Event('change'));`,
      id,
    )
  }

  it('a cash sale from the grid is booked once, prints its receipt and pulses the drawer', async () => {
    await add_product(app, 'قهوة عربية ٢٥٠ غ')
    await add_product(app, 'قهوة عربية ٢٥٠ غ')
    await add_product(app, 'مياه معدنية ٣٣٠ مل')
    await open_payment(app)
    expect(await app.text(await app.find('.invoice-total'))).toContain('71.50')
    // The paid amount has the focus, its preset total selected: what the
    // cashier types replaces it, and the arrow keys step it.
    expect(await focused()).toBe('pay-amount')
    await app.press('80')
    await app.wait_for_element('.balance-line.change', '8.50')
    await app.press(KEY.up)
    await app.wait_for_element('.balance-line.change', '8.51')

    await mode('Credit Card')
    await type_into('#pay-amount', '50')
    await app.wait_for_element('.balance-line.remaining', '21.50')
    await screenshots(app, 'checkout-card', SIZES)

    await mode('Gift Card')
    await type_into('#pay-gift-card', '1000200030004000')
    await app.click(await app.find('.verify-button'))
    await app.wait_for_element('.gift-info .balance', '75.00 ريال')
    await screenshots(app, 'checkout-gift-card', SIZES)
    // The card holds 75.00: it cannot pay 80.
    await type_into('#pay-amount', '80')
    await app.click(await app.find('.confirm-button'))
    await app.wait_for_element('.pay-error', 'رصيد بطاقة الهدية غير كافٍ. الرصيد المتاح: 75.00 ريال')

    await choose_customer('2')
    await mode('Deposit')
    await app.click(await app.find('.confirm-button'))
    await app.wait_for_element('.pay-error', 'رصيد العميل غير كافٍ. الرصيد المتاح: 20.00 ريال')
    await screenshots(app, 'checkout-deposit', SIZES)

    await choose_customer('1')
    await mode('Cash')
    await type_into('#pay-amount', '100')
    await app.wait_for_element('.balance-line.change', '28.50')
    await screenshots(app, 'checkout-cash', SIZES)

    await confirm_and_wait_saved(app)
    // The next scan lands in the search box.
    expect(await focused()).toBe('pos-search')
    await app.press('2001')
    await app.wait_until(
      async () => ((await app.execute<number>(`return document.querySelectorAll('.product-card').length`)) === 1 ? true : undefined),
      'the scanned product',
    )
    await app.click(await app.find('.search-clear'))
    const [receipt, drawer] = await cups.wait_for_jobs(2)
    expect_raster_receipt(receipt)
    expect([...drawer]).toEqual(DRAWER_PULSE)

    const sale = await settled_sale(0)
    expect(ledger()).toHaveLength(1)
    expect(JSON.parse(sale.payload)).toMatchObject({ local_sale_id: sale.id, payment_mode: 'Cash', paid_amount: 100 })
    const booked = await back_office('GET', `/pos/sales/${sale.server_id}/receipt`)
    expect(booked.answer.data.sale).toMatchObject({ payment_mode: 'Cash', grand_total: 71.5 })
    expect(await stock_of(1, 1)).toBe(38)
    expect(await stock_of(5, 1)).toBe(199)
    await expect_booked_once(sale)
  })

  it('a card sale prints its receipt and does not pulse the drawer; an unreadable amount is refused', async () => {
    const jobs = cups.jobs.length
    await add_product(app, 'شاي أخضر')
    // Escape closes the dialog and gives the focus back to the search box.
    await open_payment(app)
    await app.press(KEY.escape)
    await app.wait_until(
      async () => ((await app.execute<boolean>(`return !document.querySelector('.payment-dialog')`)) ? true : undefined),
      'the dialog to close',
    )
    expect(await focused()).toBe('pos-search')
    await open_payment(app)
    await mode('Credit Card')
    await type_into('#pay-amount', '1e400')
    await app.click(await app.find('.confirm-button'))
    await app.wait_for_element('.pay-error', 'مبلغ الدفع غير صحيح')

    await mode('Credit Card')
    await confirm_and_wait_saved(app)
    const [receipt] = (await cups.wait_for_jobs(jobs + 1)).slice(jobs)
    expect_raster_receipt(receipt)
    const sale = await settled_sale(1)
    expect(sale.payment_mode).toBe('Credit Card')
    // Give a drawer pulse time to arrive if one were sent.
    await new Promise((done) => setTimeout(done, 3000))
    expect(cups.jobs).toHaveLength(jobs + 1)
    await expect_booked_once(sale)
  })

  it('a sale made with the back office stopped stays pending and is booked once when the network returns', async () => {
    await office?.stop()
    office = undefined
    const jobs = cups.jobs.length
    await add_product(app, 'خبز بر')
    await open_payment(app)
    await confirm_and_wait_saved(app)

    // The run started after the save could not reach the back office.
    const pending = await app.wait_until(async () => {
      const db = new BetterSqlite3(join(app.config_home, 'com.velmora.pos', 'velmora_pos.db'), { readonly: true })
      try {
        const row = db
          .prepare(
            `SELECT s.id, s.sync_status, q.retry_count FROM sales s JOIN sync_queue q ON q.entity_id = s.id
             ORDER BY s.created_at DESC LIMIT 1`,
          )
          .get() as { id: string; sync_status: string; retry_count: number }
        return row.retry_count >= 1 ? row : undefined
      } finally {
        db.close()
      }
    }, 'a failed push of the offline sale')
    expect(pending.sync_status).toBe('pending')
    expect(ledger()).toHaveLength(3)

    // The back office returns with its seed stock, and is told nothing until the network event.
    office = await DemoBackOffice.start()
    // A restarted demo back office forgets its sign-ins, which a real one keeps:
    // the cashier's stored session gets a token it knows.
    const token = await back_office_token()
    await app.run(
      `const store = window.__velmora_test__.store;
       const { id, created_at, updated_at, ...session } = await store.get_auth_session();
       await store.save_auth_session({ ...session, token: args[0] });`,
      token,
    )
    await new Promise((done) => setTimeout(done, 1000))
    expect(await stock_of(3, 1)).toBe(60)
    await app.execute(`window.dispatchEvent(new Event('online'))`)
    const sale = await settled_sale(2)
    expect(sale.id).toBe(pending.id)
    expect(await stock_of(3, 1)).toBe(59)
    await expect_booked_once(sale)
    const [receipt, drawer] = (await cups.wait_for_jobs(jobs + 2)).slice(jobs)
    expect_raster_receipt(receipt)
    expect([...drawer]).toEqual(DRAWER_PULSE)
  })

  it('prices and a paid amount typed in Arabic-Indic digits count as the digits shown, down to the booked prices', async () => {
    const sales = ledger().length
    const price_css = (product: number) => `.cart-line[data-product-id="${product}"] .price input`
    await add_product(app, 'قهوة عربية ٢٥٠ غ')
    await add_product(app, 'شاي أخضر')
    await add_product(app, 'مياه معدنية ٣٣٠ مل')
    await app.wait_for_element('.total-price', '55.00')
    // Keys from an Arabic keyboard, then from a Persian one; the water keeps its 1.50.
    for (const [product, keys] of [
      [1, '١٢٫٥'],
      [2, '۲۰'],
    ] as const) {
      await type_into(price_css(product), keys)
      expect(await app.execute<string>(`return document.querySelector(arguments[0]).value`, price_css(product))).toBe(keys)
    }
    await app.wait_for_element('.total-price', '34.00')

    await open_payment(app)
    expect(await app.text(await app.find('.invoice-total'))).toContain('34.00')
    await type_into('#pay-amount', '١٠٠')
    await app.wait_for_element('.balance-line.change', '66.00')
    await screenshots(app, 'checkout-arabic-digits', SIZES)
    await confirm_and_wait_saved(app)

    const sale = await settled_sale(sales)
    expect(JSON.parse(sale.payload)).toMatchObject({
      product_id: [1, 2, 5],
      net_unit_price: [12.5, 20, 1.5],
      subtotal: [12.5, 20, 1.5],
      grand_total: 34,
      paid_amount: 100,
      payment_status: 4,
    })
    const booked = await back_office('GET', `/pos/sales/${sale.server_id}/receipt`)
    expect(booked.answer.data.items.map((item: { net_unit_price: number }) => item.net_unit_price)).toEqual([12.5, 20, 1.5])
    expect(booked.answer.data.sale).toMatchObject({ grand_total: 34, paid_amount: 100 })
    await expect_booked_once(sale)
  })
})
