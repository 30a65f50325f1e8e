// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import type { Product } from '../../../api'
import { set_sql_driver, type SqlDriver } from '../../../platform/sql'
import type { PosScreenView } from '../testing/pos_fixture'
import {
  close_checkout_test,
  deferred,
  mount_checkout,
  open_checkout_test,
  reset_checkout_test,
  settle,
  STORE,
  TOKEN,
  unmount_pos,
  type CheckoutTest,
  type MountedCheckout,
} from './testing/checkout_fixture'

let test: CheckoutTest
let mounted: MountedCheckout | null = null

beforeAll(async () => {
  test = await open_checkout_test()
})
afterAll(() => close_checkout_test(test))
beforeEach(async () => {
  await reset_checkout_test(test)
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(async () => {
  await unmount_pos(test, mounted)
  mounted = null
  set_sql_driver(test.ledger.driver)
  vi.restoreAllMocks()
})

async function open_screen(): Promise<MountedCheckout> {
  mounted = await mount_checkout()
  return mounted
}

// Fills the cart from warehouse 1: [product id, quantity] per line, in order.
function fill_cart(screen: PosScreenView, lines: Array<[number, number]>): void {
  screen.selected_warehouse_id = 1
  for (const [id, quantity] of lines) {
    const product = screen.product_list.find((p: Product) => Number(p.id) === id)!
    screen.add_to_cart(product)
    screen.cart_lines[screen.cart_lines.length - 1].quantity = quantity
  }
}

function sale_rows(): Array<Record<string, unknown>> {
  return test.ledger.raw().prepare('SELECT * FROM sales ORDER BY created_at').all() as Array<Record<string, unknown>>
}

function count(table: string): number {
  return (test.ledger.raw().prepare(`SELECT count(*) AS n FROM ${table}`).get() as { n: number }).n
}

function stored_payload(): Record<string, unknown> {
  const rows = sale_rows()
  expect(rows).toHaveLength(1)
  return JSON.parse(String(rows[0].payload)) as Record<string, unknown>
}

function text_of(wrapper: VueWrapper, css: string): string {
  const found = wrapper.find(css)
  return found.exists() ? found.text().replace(/\s+/g, ' ').trim() : ''
}

async function open_dialog(screen: PosScreenView): Promise<void> {
  await screen.open_payment_dialog()
  await settle()
}

async function confirm(wrapper: VueWrapper): Promise<void> {
  await wrapper.find('.confirm-button').trigger('click')
  await settle()
}

async function choose_mode(wrapper: VueWrapper, mode: string): Promise<void> {
  await wrapper.find(`.mode-button[data-mode="${mode}"]`).trigger('click')
}

describe('opening the payment dialog', () => {
  const refusals: Array<[string, (screen: PosScreenView) => void, string]> = [
    ['an empty cart', () => {}, 'السلة فارغة'],
    [
      'no warehouse chosen',
      (screen) => {
        fill_cart(screen, [[21, 1]])
        screen.selected_warehouse_id = null
      },
      'اختر المستودع أولاً',
    ],
    [
      'a line from another warehouse, before its stock',
      (screen) => {
        fill_cart(screen, [[23, 1]])
        screen.cart_lines[0].quantity = 50
        screen.selected_warehouse_id = 2
      },
      'السلة تحتوي منتجاً من مستودع مختلف',
    ],
    [
      'a line above its stock, named by its title',
      (screen) => fill_cart(screen, [[21, 1], [22, 11], [23, 61]]),
      'الكمية المطلوبة من شاي غير متوفرة',
    ],
  ]

  it.each(refusals)('is refused for %s and stays closed', async (_case, setup, text) => {
    const { screen, wrapper } = await open_screen()
    screen.screen_success = 'تمت إعادة طباعة الفاتورة #4'
    setup(screen)
    await open_dialog(screen)
    expect(screen.payment_dialog_open).toBe(false)
    expect(screen.payment_error).toBe(text)
    expect(screen.screen_success).toBe('')
    expect(wrapper.find('.payment-dialog').exists()).toBe(false)
  })

  it('sets the paid amount to the total in Cash only, and keeps the fields across a reopening', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 2], [22, 1]])
    await open_dialog(screen)
    expect(screen.entered_paid_amount).toBe(25.5)
    expect(text_of(wrapper, '.invoice-total')).toBe('25.50 ر.س')

    await choose_mode(wrapper, 'Credit Card')
    await wrapper.find('#pay-amount').setValue('7')
    await wrapper.find('#pay-note').setValue('تسليم لاحق')
    await wrapper.find('.cancel-button').trigger('click')
    expect(screen.payment_dialog_open).toBe(false)
    await open_dialog(screen)
    expect(screen.entered_paid_amount).toBe(7)
    expect(screen.entered_payment_note).toBe('تسليم لاحق')

    // Choosing any mode, the selected one too, sets the amount to the total again.
    await choose_mode(wrapper, 'Credit Card')
    expect(screen.entered_paid_amount).toBe(25.5)
  })

  it('lists the customers with their fallbacks after a disabled first entry', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    const options = wrapper.findAll('#pay-customer option')
    expect(options.map((o) => o.text())).toEqual(['اختر العميل', 'عميل نقدي', 'شركة الأفق', 'عميل'])
    expect(options[0].attributes('disabled')).toBeDefined()
    // The first customer is preselected; choosing sets the id as the list gives it.
    expect(screen.selected_customer_id).toBe(1)
    await wrapper.find('#pay-customer').setValue('2')
    expect(screen.selected_customer_id).toBe('2')

    await wrapper.find('.add-customer').trigger('click')
    expect(screen.customer_dialog_open).toBe(true)
  })

  it('loads the lists first when one is empty; offline with nothing cached only "اختر العميل" is offered', async () => {
    test.office.on('GET /pos/customers', { network: true })
    const { screen, wrapper } = await open_screen()
    expect(screen.customer_list).toEqual([])
    fill_cart(screen, [[21, 1]])
    const before = test.office.calls('GET /pos/customers').length
    await open_dialog(screen)
    expect(test.office.calls('GET /pos/customers').length).toBe(before + 1)
    expect(screen.payment_dialog_open).toBe(true)
    expect(wrapper.findAll('#pay-customer option').map((o) => o.text())).toEqual(['اختر العميل'])
    await confirm(wrapper)
    expect(screen.payment_error).toBe('يرجى اختيار العميل')
    expect(count('sales')).toBe(0)
  })

  it('opens with the failure of the cached lists in its error line', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    screen.customer_list = []
    test.ledger.raw().exec('ALTER TABLE customers RENAME TO customers_gone')
    try {
      await open_dialog(screen)
    } finally {
      test.ledger.raw().exec('ALTER TABLE customers_gone RENAME TO customers')
    }
    expect(screen.payment_dialog_open).toBe(true)
    expect(text_of(wrapper, '.pay-error')).toBe('تعذر تحميل بيانات البيع')
  })

  it('shows the loading state while the sale data loads', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    screen.checkout_data_loading = true
    await settle()
    expect(text_of(wrapper, '.data-loading')).toBe('جاري تحميل بيانات البيع...')
    expect(wrapper.find('#pay-customer').exists()).toBe(false)
    expect(wrapper.find('.confirm-button').attributes('disabled')).toBeDefined()
  })
})

describe('confirming refuses', () => {
  const refusals: Array<[string, (screen: PosScreenView) => void, string]> = [
    ['an empty cart', (screen) => (screen.cart_lines = []), 'السلة فارغة'],
    ['no warehouse', (screen) => (screen.selected_warehouse_id = null), 'اختر المستودع'],
    [
      'no customer, before the warehouse of the lines',
      (screen) => {
        screen.selected_customer_id = null
        screen.selected_warehouse_id = 2
      },
      'يرجى اختيار العميل',
    ],
    ['a line from another warehouse', (screen) => (screen.selected_warehouse_id = 2), 'السلة تحتوي منتجات من مستودع مختلف'],
    ['a line above its stock', (screen) => (screen.cart_lines[0].quantity = 6), 'الكمية المطلوبة من قهوة غير متوفرة'],
    ['a negative amount, before the cash check', (screen) => (screen.entered_paid_amount = -1), 'مبلغ الدفع غير صحيح'],
    ['an amount that is no finite number', (screen) => (screen.entered_paid_amount = Infinity), 'مبلغ الدفع غير صحيح'],
    ['cash below the total', (screen) => (screen.entered_paid_amount = 20.99), 'مبلغ الدفع النقدي أقل من إجمالي الفاتورة'],
    ['an emptied cash field, read as 0', (screen) => (screen.entered_paid_amount = null), 'مبلغ الدفع النقدي أقل من إجمالي الفاتورة'],
  ]

  it.each(refusals)('%s, keeping the dialog open and saving nothing', async (_case, setup, text) => {
    const { screen, checkout } = await open_screen()
    fill_cart(screen, [[21, 2], [23, 1]])
    await open_dialog(screen)
    setup(screen)
    await checkout.confirm_sale()
    await settle()
    expect(screen.payment_error).toBe(text)
    expect(screen.payment_dialog_open).toBe(true)
    expect(count('sales')).toBe(0)
    expect(test.office.calls('GET /pos/customers/balance')).toHaveLength(0)
  })

  // The field keeps the text as typed; what it cannot read is no amount.
  it.each(['1e400', '-', '١٢e', '٫'])('a paid field holding %j, as typed, is refused', async (typed) => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    const field = wrapper.find('#pay-amount')
    await field.setValue(typed)
    expect((field.element as HTMLInputElement).value).toBe(typed)
    expect(text_of(wrapper, '.balance-line')).toBe('')
    await confirm(wrapper)
    expect(screen.payment_error).toBe('مبلغ الدفع غير صحيح')
    expect(count('sales')).toBe(0)
  })
})

describe('a saved sale', () => {
  it('stores the payload of a three-line sale key for key, and resets the screen for the next sale', async () => {
    const { screen, checkout, wrapper } = await open_screen()
    fill_cart(screen, [[21, 2], [22, 1], [23, 3]])
    localStorage.setItem('velmora_cart', '[{"id":1}]')
    await open_dialog(screen)
    await wrapper.find('#pay-note').setValue('بدون كيس')
    const timers = vi.spyOn(globalThis, 'setTimeout')

    const payload =
      '{"warehouse_id":1,"customer_id":1,"product_id":[21,22,23],"qty":[2,1,3],"net_unit_price":[10,5.5,1.1],' +
      '"discount":[0,0,0],"tax_rate":[0,0,0],"tax":[0,0,0],"subtotal":[20,5.5,3.3],"sale_unit":["kg","n/a","n/a"],' +
      '"product_code":["C-1","","B-1"],"product_batch_id":[7,null,null],"imei_number":["356","",""],' +
      '"total_qty":6,"total_price":28.8,"grand_total":28.8,"paid_amount":28.8,"sale_status":1,"payment_status":4,' +
      '"payment_mode":"Cash","payment_note":"بدون كيس","gift_card_id":null,"gift_card_code":null'
    expect(JSON.stringify(checkout.build_sale_payload())).toBe(`${payload}}`)

    await confirm(wrapper)
    const [row] = sale_rows()
    expect(row.payload).toBe(`${payload},"local_sale_id":"${String(row.id)}"}`)
    expect(row).toMatchObject({ tenant_id: STORE.tenant_id, domain: STORE.domain, payment_mode: 'Cash', payment_status: 4 })
    expect(count('sale_items')).toBe(3)
    expect(count('sync_queue')).toBe(1)

    expect(screen.cart_lines).toEqual([])
    expect(screen.payment_dialog_open).toBe(false)
    expect(screen.entered_paid_amount).toBe(0)
    expect(screen.entered_payment_note).toBe('')
    expect(screen.selected_customer_id).toBe(1)
    expect(screen.selected_warehouse_id).toBe(1)
    expect(localStorage.getItem('velmora_cart')).toBeNull()
    expect(text_of(wrapper, '.success-toast')).toBe('تم حفظ البيع بنجاح')

    // The run started on its own and pushed the sale with its local id.
    const [push] = test.office.calls('POST /pos/sales')
    expect(JSON.parse(String(push.body)).local_sale_id).toBe(row.id)
    expect(push.headers).toContainEqual(['Authorization', `Bearer ${TOKEN}`])

    const toast = timers.mock.calls.find(([, ms]) => ms === 3000)
    expect(toast).toBeDefined()
    screen.screen_success = 'تمت إعادة طباعة الفاتورة #9'
    ;(toast![0] as () => void)()
    expect(screen.screen_success).toBe('')
  })

  it('does not wait for the synchronisation run', async () => {
    const push = deferred<{ answer: unknown }>()
    test.office.on('POST /pos/sales', () => push.promise)
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    await confirm(wrapper)
    expect(test.office.calls('POST /pos/sales')).toHaveLength(1)
    expect(screen.screen_success).toBe('تم حفظ البيع بنجاح')
    expect(screen.sale_saving).toBe(false)

    // The next sale while the run waits on the back office stays pending.
    fill_cart(screen, [[23, 2]])
    await open_dialog(screen)
    await confirm(wrapper)
    expect(count('sales')).toBe(2)
    push.resolve({ answer: { success: true, data: { id: 501 } } })
    await settle()
    const states = sale_rows().map((row) => row.sync_status)
    expect(states.sort()).toEqual(['pending', 'synced'])
  })

  const amounts: Array<[string, Array<[number, number]>, string, number, string, number, string]> = [
    // mode, cart, paid typed, paid read, shown line, payment_status, shown amount
    ['Cash', [[21, 2], [22, 1]], '30', 30, 'الباقي للعميل', 4, '4.50 ر.س'],
    ['Credit Card', [[21, 2], [22, 1]], '10', 10, 'المتبقي', 2, '15.50 ر.س'],
    ['Credit Card', [[21, 2], [22, 1]], '0', 0, 'المتبقي', 1, '25.50 ر.س'],
    ['Cash', [[23, 3]], '3.30', 3.3, '', 4, ''],
    // Typed on an Arabic or a Persian keyboard.
    ['Cash', [[21, 2], [22, 1]], '١٠٠', 100, 'الباقي للعميل', 4, '74.50 ر.س'],
    ['Credit Card', [[21, 2], [22, 1]], '١٢٫٥', 12.5, 'المتبقي', 2, '13.00 ر.س'],
    ['Cash', [[21, 2], [22, 1]], ' ۲۵٫۵ ', 25.5, '', 4, ''],
  ]

  it.each(amounts)('%s on %j paid with %j', async (mode, lines, paid, read, line, status, shown) => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, lines)
    await open_dialog(screen)
    await choose_mode(wrapper, mode)
    await wrapper.find('#pay-amount').setValue(paid)
    expect((wrapper.find('#pay-amount').element as HTMLInputElement).value).toBe(paid)
    const balance = wrapper.find('.balance-line')
    expect(balance.exists() ? `${balance.find('span').text()}|${balance.find('strong').text()}` : '|').toBe(`${line}|${shown}`)
    await confirm(wrapper)
    expect(screen.payment_error).toBe('')
    const payload = stored_payload()
    expect(payload).toMatchObject({ payment_mode: mode, payment_status: status, paid_amount: read })
  })

  it('an emptied field in a card sale is read as 0 paid', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    await choose_mode(wrapper, 'Credit Card')
    await wrapper.find('#pay-amount').setValue('')
    expect(text_of(wrapper, '.balance-line.remaining strong')).toBe('10.00 ر.س')
    await confirm(wrapper)
    expect(stored_payload()).toMatchObject({ paid_amount: 0, payment_status: 1 })
  })

  it('a storage that refuses to forget the old cart does not undo a saved sale', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    await confirm(wrapper)
    expect(screen.payment_error).toBe('')
    expect(screen.screen_success).toBe('تم حفظ البيع بنجاح')
    expect(screen.cart_lines).toEqual([])
    expect(count('sales')).toBe(1)
  })

  it('a write that fails after the first statement leaves no sale, and the next confirm books it once', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 2], [22, 1]])
    await open_dialog(screen)
    const raw = test.ledger.raw()
    raw.exec("CREATE TRIGGER refuse_lines BEFORE INSERT ON sale_items BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
    try {
      await confirm(wrapper)
    } finally {
      raw.exec('DROP TRIGGER refuse_lines')
    }
    // The failure is a bare text of the database: the fixed sentence is shown.
    expect(screen.payment_error).toBe('تعذر حفظ البيع')
    expect(screen.payment_dialog_open).toBe(true)
    expect(screen.cart_lines).toHaveLength(2)
    expect([count('sales'), count('sale_items'), count('sync_queue')]).toEqual([0, 0, 0])

    await confirm(wrapper)
    expect([count('sales'), count('sale_items'), count('sync_queue')]).toEqual([1, 2, 1])
    expect(screen.payment_dialog_open).toBe(false)
  })

  it('without a stored session nothing is saved and the dialog says why', async () => {
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    test.ledger.raw().prepare('DELETE FROM auth_session').run()
    await confirm(wrapper)
    expect(screen.payment_error).toBe('جلسة تسجيل الدخول غير موجودة')
    expect(screen.cart_lines).toHaveLength(1)
    expect(count('sales')).toBe(0)
  })
})

describe('the dialog while a sale is saved', () => {
  // Holds every database write until released, to look at the dialog meanwhile.
  function hold_writes(): { release(): void } {
    const gate = deferred<void>()
    const driver = test.ledger.driver
    const held: SqlDriver = {
      ...driver,
      execute: async (connection, query, values) => {
        if (/^\s*INSERT INTO sales/i.test(query)) await gate.promise
        return driver.execute(connection, query, values)
      },
    }
    set_sql_driver(held)
    return { release: () => gate.resolve() }
  }

  it('cannot be closed by ×, "إلغاء", the backdrop or Escape, and a second press saves nothing more', async () => {
    const { screen, checkout, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    const writes = hold_writes()
    await wrapper.find('.confirm-button').trigger('click')
    await settle()

    expect(screen.sale_saving).toBe(true)
    expect(text_of(wrapper, '.confirm-button')).toBe('جاري حفظ البيع...')
    for (const css of ['.confirm-button', '.cancel-button', '.close-button']) {
      expect(wrapper.find(css).attributes('disabled')).toBeDefined()
    }
    await wrapper.find('.dialog-backdrop').trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    checkout.close_payment_dialog()
    void checkout.confirm_sale()
    expect(screen.payment_dialog_open).toBe(true)

    writes.release()
    await settle()
    expect(count('sales')).toBe(1)
    expect(screen.payment_dialog_open).toBe(false)
  })

  it('a products reload leaves it free to close', async () => {
    const products = deferred<{ answer: unknown }>()
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    test.office.on('GET /pos/products', () => products.promise)
    void screen.load_products()
    await settle()
    expect(screen.screen_busy).toBe(true)
    expect(wrapper.find('.cancel-button').attributes('disabled')).toBeUndefined()
    expect(text_of(wrapper, '.confirm-button')).toBe('تأكيد البيع')
    await wrapper.find('.dialog-backdrop').trigger('click')
    expect(screen.payment_dialog_open).toBe(false)
    products.resolve({ answer: { success: true, data: [] } })
    await settle()
  })
})

describe('gift cards', () => {
  const CARD = { id: 9, card_no: '1000200030004000', amount: 100, expense: 25, available_balance: 75 }

  const SHORT = 'رصيد بطاقة الهدية غير كافٍ. الرصيد المتاح: '

  async function verified(outcome: unknown) {
    test.office.on('POST /pos/gift-cards/check', outcome as { answer: unknown })
    const opened = await open_screen()
    fill_cart(opened.screen, [[21, 1]])
    await open_dialog(opened.screen)
    await choose_mode(opened.wrapper, 'Gift Card')
    await opened.wrapper.find('#pay-gift-card').setValue('  1000200030004000 ')
    await opened.wrapper.find('#pay-gift-card').trigger('keydown', { key: 'Enter' })
    await settle()
    return opened
  }

  it.each([
    ['a verified card', { answer: { success: true, data: CARD } }, '', ['1000200030004000', '100.00 ريال', '25.00 ريال', '75.00 ريال'], 9],
    [
      'a used-up card',
      { answer: { success: true, data: { ...CARD, id: 10, expense: 100, available_balance: 0 } } },
      '',
      ['1000200030004000', '100.00 ريال', '100.00 ريال', '0.00 ريال'],
      `${SHORT}0.00 ريال`,
    ],
    ['an unknown card', { status: 404, answer: { success: false, message: 'بطاقة الهدية غير موجودة' } }, 'بطاقة الهدية غير موجودة', [], null],
    ['a card the back office cannot be asked about', { network: true as const }, 'تعذر التحقق من بطاقة الهدية', [], null],
  ])('%s', async (_case, outcome, error, cells, saved) => {
    const { screen, wrapper } = await verified(outcome)
    expect(JSON.parse(String(test.office.calls('POST /pos/gift-cards/check')[0].body))).toEqual({ card_no: '1000200030004000' })
    expect(text_of(wrapper, '.gift-error')).toBe(error)
    expect(wrapper.findAll('.gift-info .cell strong').map((cell) => cell.text())).toEqual(cells)
    await confirm(wrapper)
    if (typeof saved === 'string') {
      expect(screen.payment_error).toBe(saved)
      expect(count('sales')).toBe(0)
    } else {
      expect(stored_payload()).toMatchObject({ payment_mode: 'Gift Card', gift_card_id: saved, gift_card_code: '1000200030004000' })
    }
  })

  const balances: Array<[string, unknown, string | null, string, number]> = [
    // case, available_balance (undefined: none sent), paid typed (null: the total of 10), refusal, payment_status saved
    ['a balance that covers the total', 75, null, '', 4],
    ['a balance of 9.999, shown as 10.00', 9.999, null, '', 4],
    ['a balance in a text below the total', '9.99', null, `${SHORT}9.99 ريال`, 0],
    ['a balance that covers the part paid', 7.5, '7.5', '', 2],
    ['a card sent without a balance', undefined, null, `${SHORT}0.00 ريال`, 0],
    ['a card without a balance and nothing paid', undefined, '0', '', 1],
  ]

  it.each(balances)('a verified card pays at most its balance, at two decimals: %s', async (_case, balance, paid, refusal, status) => {
    const { available_balance: _balance, ...card } = CARD
    const data = balance === undefined ? card : { ...card, available_balance: balance }
    const { screen, wrapper } = await verified({ answer: { success: true, data } })
    if (paid !== null) await wrapper.find('#pay-amount').setValue(paid)
    await confirm(wrapper)
    expect(screen.payment_error).toBe(refusal)
    if (status === 0) {
      expect(count('sales')).toBe(0)
      expect(screen.payment_dialog_open).toBe(true)
      expect(screen.screen_success).toBe('')
    } else {
      expect(stored_payload()).toMatchObject({ gift_card_id: 9, payment_status: status })
    }
  })

  it('a refused card that is typed again is no longer verified, and the sale is saved as the card number only', async () => {
    const { screen, wrapper } = await verified({ answer: { success: true, data: { ...CARD, available_balance: 1 } } })
    await confirm(wrapper)
    expect(screen.payment_error).toBe(`${SHORT}1.00 ريال`)
    await wrapper.find('#pay-gift-card').setValue('1000200030004000')
    await confirm(wrapper)
    expect(stored_payload()).toMatchObject({ gift_card_id: null, gift_card_code: '1000200030004000', paid_amount: 10 })
    expect(screen.screen_success).toBe('تم حفظ البيع بنجاح')
  })

  it('unverified, empty, and in other modes; Cash empties the box, a saved sale keeps it', async () => {
    const { screen, checkout, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    await choose_mode(wrapper, 'Gift Card')
    expect(wrapper.find('.verify-button').attributes('disabled')).toBeDefined()
    await checkout.verify_gift_card()
    expect(checkout.gift_card_error).toBe('أدخل رقم بطاقة الهدية')
    expect(checkout.build_sale_payload()).toMatchObject({ gift_card_id: null, gift_card_code: null })

    await wrapper.find('#pay-gift-card').setValue('5555')
    expect(checkout.gift_card_error).toBe('')
    await choose_mode(wrapper, 'Deposit')
    expect(checkout.gift_card_number).toBe('')
    await choose_mode(wrapper, 'Gift Card')
    await wrapper.find('#pay-gift-card').setValue('5555 ')
    await choose_mode(wrapper, 'Credit Card')
    expect(checkout.build_sale_payload()).toMatchObject({ payment_mode: 'Credit Card', gift_card_id: null, gift_card_code: null })

    await choose_mode(wrapper, 'Gift Card')
    await wrapper.find('#pay-gift-card').setValue('7777')
    await confirm(wrapper)
    expect(stored_payload()).toMatchObject({ gift_card_id: null, gift_card_code: '7777' })
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    expect(screen.selected_payment_mode).toBe('Cash')
    await choose_mode(wrapper, 'Gift Card')
    expect(checkout.gift_card_number).toBe('7777')
  })

  it('an answer about a number no longer in the field is dropped', async () => {
    const answer = deferred<{ answer: unknown }>()
    test.office.on('POST /pos/gift-cards/check', () => answer.promise)
    const { screen, checkout, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    await choose_mode(wrapper, 'Gift Card')
    await wrapper.find('#pay-gift-card').setValue('1000200030004000')
    await wrapper.find('.verify-button').trigger('click')
    await settle()
    expect(text_of(wrapper, '.verify-button')).toBe('جاري التحقق...')
    await wrapper.find('#pay-gift-card').setValue('1000200030004001')
    answer.resolve({ answer: { success: true, data: CARD } })
    await settle()
    expect(checkout.verified_gift_card).toBeNull()
    expect(checkout.gift_card_checking).toBe(false)
    expect(checkout.build_sale_payload()).toMatchObject({ gift_card_id: null, gift_card_code: '1000200030004001' })
  })

  it('without a session token it is not asked', async () => {
    const { screen, checkout, wrapper } = await open_screen()
    fill_cart(screen, [[21, 1]])
    await open_dialog(screen)
    await choose_mode(wrapper, 'Gift Card')
    await wrapper.find('#pay-gift-card').setValue('1000')
    screen.current_token = ''
    await checkout.verify_gift_card()
    expect(checkout.gift_card_error).toBe('جلسة تسجيل الدخول غير موجودة')
    expect(test.office.calls('POST /pos/gift-cards/check')).toHaveLength(0)
  })
})

describe('deposit payments', () => {
  const cases: Array<[string, unknown, string | null, string, number]> = [
    // case, balance outcome, paid typed (null: the total), error, payment_status saved (0: nothing saved)
    ['a balance that covers the total', { answer: { success: true, data: { available: 1000 } } }, null, '', 4],
    ['a balance below the total', { answer: { success: true, data: { available: '20' } } }, null, 'رصيد العميل غير كافٍ. الرصيد المتاح: 20.00 ريال', 0],
    ['a balance that covers part paid', { answer: { success: true, data: { available: 20 } } }, '20', '', 2],
    ['a balance that is no number', { answer: { success: true, data: { available: 'n/a' } } }, '5', 'رصيد العميل غير كافٍ. الرصيد المتاح: 0.00 ريال', 0],
    ['a back office out of reach', { network: true }, null, 'لا يمكن استخدام رصيد العميل بدون اتصال بالإنترنت', 0],
    ['a refusal without message', { status: 500, answer: { success: false } }, null, 'تعذر التحقق من رصيد العميل', 0],
    ['a refusal with its message', { status: 403, answer: { success: false, message: 'غير مصرح' } }, null, 'غير مصرح', 0],
  ]

  it.each(cases)('%s', async (_case, outcome, paid, error, status) => {
    test.office.on('GET /pos/customers/balance', outcome as { answer: unknown })
    const { screen, wrapper } = await open_screen()
    fill_cart(screen, [[21, 2], [22, 1]])
    await open_dialog(screen)
    await wrapper.find('#pay-customer').setValue('2')
    await choose_mode(wrapper, 'Deposit')
    if (paid !== null) await wrapper.find('#pay-amount').setValue(paid)
    await confirm(wrapper)
    expect(test.office.calls('GET /pos/customers/balance').map((r) => r.url)).toEqual(['/pos/customers/2/balance'])
    expect(screen.payment_error).toBe(error)
    if (status === 0) {
      expect(count('sales')).toBe(0)
      expect(screen.payment_dialog_open).toBe(true)
    } else {
      expect(stored_payload()).toMatchObject({ payment_mode: 'Deposit', customer_id: 2, payment_status: status })
    }
  })

  async function deposit_waiting() {
    const balance = deferred<{ answer: unknown }>()
    test.office.on('GET /pos/customers/balance', () => balance.promise)
    const opened = await open_screen()
    fill_cart(opened.screen, [[21, 2], [22, 1]])
    await open_dialog(opened.screen)
    await choose_mode(opened.wrapper, 'Deposit')
    await opened.wrapper.find('.confirm-button').trigger('click')
    await settle()
    return { ...opened, answer: (available: number) => balance.resolve({ answer: { success: true, data: { available } } }) }
  }

  it('an answer that arrives after the amount changed saves nothing; a second press asks nothing more', async () => {
    const { screen, wrapper, answer } = await deposit_waiting()
    expect(screen.sale_saving).toBe(false)
    await wrapper.find('.confirm-button').trigger('click')
    await wrapper.find('#pay-amount').setValue('20')
    answer(1000)
    await settle()
    expect(test.office.calls('GET /pos/customers/balance')).toHaveLength(1)
    expect(count('sales')).toBe(0)
    expect(screen.payment_error).toBe('')
    expect(screen.payment_dialog_open).toBe(true)
  })

  it('a refusal that arrives after the customer changed is dropped too', async () => {
    const { screen, wrapper, answer } = await deposit_waiting()
    await wrapper.find('#pay-customer').setValue('3')
    answer(1)
    await settle()
    expect(screen.payment_error).toBe('')
    expect(count('sales')).toBe(0)
  })

  it('closing the dialog meanwhile still saves the checked sale', async () => {
    const { screen, wrapper, answer } = await deposit_waiting()
    await wrapper.find('.cancel-button').trigger('click')
    expect(screen.payment_dialog_open).toBe(false)
    answer(1000)
    await settle()
    expect(stored_payload()).toMatchObject({ payment_mode: 'Deposit', paid_amount: 25.5 })
    expect(screen.screen_success).toBe('تم حفظ البيع بنجاح')
  })

  it('leaving the screen meanwhile saves nothing', async () => {
    const { router, answer } = await deposit_waiting()
    await router.replace('/login')
    answer(1000)
    await settle()
    expect(count('sales')).toBe(0)
  })
})
