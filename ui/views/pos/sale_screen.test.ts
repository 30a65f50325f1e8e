// @vitest-environment jsdom
import BetterSqlite3 from 'better-sqlite3'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import type { VueWrapper } from '@vue/test-utils'
import { cache_customers, cache_products, cache_warehouses, clear_auth_session, set_setting } from '../../store'
import { create_local_sale, mark_sale_synced } from '../../sync'
import { set_sql_driver } from '../../platform/sql'
import { sale_payload } from '../../sync/testing/ledger_fixture'
import { format_amount } from '../../values/decimal'
import { deferred } from '../shared/testing/deferred'
import { useDeviceDialog, type DeviceSection } from './devices/useDeviceDialog'
import { CATEGORIES, CUSTOMERS, path_of, PRODUCTS, WAREHOUSES, type Outcome } from './testing/pos_backoffice'
import { close_pos_test, mount_pos, open_pos_test, reset_pos_test, settle, STORE, unmount_pos, type MountedPos, type PosTest } from './testing/pos_fixture'

let test: PosTest
let mounted: MountedPos | null = null
let lines: Array<[string, ...unknown[]]> = []

beforeAll(async () => {
  test = await open_pos_test()
})
afterAll(() => close_pos_test(test))

beforeEach(async () => {
  await reset_pos_test(test)
  lines = []
  for (const level of ['info', 'log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push([level, ...args]))
  }
})

afterEach(async () => {
  await unmount_pos(test, mounted)
  mounted = null
  vi.restoreAllMocks()
})

function logged(text: string): boolean {
  return lines.some(([, first]) => first === text)
}

async function open(): Promise<MountedPos> {
  mounted = await mount_pos()
  return mounted
}

function wrapper(): VueWrapper {
  return mounted!.wrapper
}

function card_ids(): string[] {
  return wrapper()
    .findAll('.product-card')
    .map((card) => card.attributes('data-product-id')!)
}

function chip_texts(): string[] {
  return wrapper()
    .findAll('.chip')
    .map((chip) => chip.text())
}

async function choose(warehouse_id: number): Promise<void> {
  const select = wrapper().find('#pos-warehouse')
  await select.setValue(String(warehouse_id))
  await settle()
}

// Types into the search box and waits for its results: they follow the frame
// that shows the text.
async function search_for(text: string): Promise<void> {
  await wrapper().find('#pos-search').setValue(text)
  await results_painted()
}

async function results_painted(): Promise<void> {
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))
  await nextTick()
}

async function click_card(id: number): Promise<void> {
  await wrapper().find(`.product-card[data-product-id="${id}"]`).trigger('click')
}

function panel_text(): string {
  return wrapper().find('.panel').exists() ? wrapper().find('.panel').text() : ''
}

describe('the sale screen at mount', () => {
  it.each([
    ['no stored session', null, '/login'],
    ['a session with an empty token', { token: '', domain: STORE.domain }, '/login'],
    ['a session with a token and no domain', { token: 'x', domain: '' }, '/tenant'],
  ])('%s leads to %s and loads nothing', async (_, session, path) => {
    await clear_auth_session()
    if (session) {
      test.ledger
        .raw()
        .prepare(
          "INSERT INTO auth_session (token, user_id, user_name, tenant_id, domain, created_at, updated_at) VALUES (?, 1, 'c', '101', ?, '', '')",
        )
        .run(`sealed:${session.token}`, session.domain)
    }
    const { router } = await open()
    expect(router.currentRoute.value.path).toBe(path)
    expect(test.office.requests).toEqual([])
  })

  it('with several warehouses lists nothing until one is chosen', async () => {
    await open()
    expect(panel_text()).toContain('لا توجد منتجات')
    expect(chip_texts()).toEqual(['الكل'])
    expect(wrapper().find('.add-product-button').attributes('disabled')).toBeDefined()
    expect(wrapper().find('#pos-warehouse').attributes('disabled')).toBeUndefined()
    expect(wrapper().find('.store-domain').text()).toBe(STORE.domain)
    // The session's token goes to the back office and nowhere in the log.
    expect(test.office.calls('GET /pos/products')[0].headers).toContainEqual(['Authorization', 'Bearer pos-token'])
    expect(JSON.stringify(lines)).not.toContain('pos-token')
  })

  it('with a single warehouse chooses it and locks the list, without the note', async () => {
    test.office.on('GET /pos/warehouses', { answer: { success: true, data: [WAREHOUSES[1]] } })
    const { screen } = await open()
    expect(screen.selected_warehouse_id).toBe(2)
    expect(card_ids()).toEqual(['11', '15', '16'])
    expect(wrapper().find('#pos-warehouse').attributes('disabled')).toBeDefined()
    expect(wrapper().find('.warehouse-note').exists()).toBe(false)
    expect(logged('Only warehouse selected automatically:')).toBe(true)
  })

  it('shows the cached catalogue while the back office is asked, and its answer after', async () => {
    await cache_products([PRODUCTS[0]])
    await cache_warehouses([WAREHOUSES[0]])
    const answer = deferred<Outcome>()
    test.office.on('GET /pos/products', () => answer.promise)
    const { screen } = await open()
    expect(screen.products_loading).toBe(true)
    expect(card_ids()).toEqual(['11'])
    expect(wrapper().find('.loading-panel').exists()).toBe(false)
    answer.resolve({ answer: { success: true, data: PRODUCTS } })
    await settle()
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
    expect(screen.products_loading).toBe(false)
  })

  it('a stored catalogue larger than a screenful is read whole', async () => {
    const many = Array.from({ length: 501 }, (_, k) => ({ ...PRODUCTS[1], id: 1000 + k, name: `منتج ${1000 + k}` }))
    await cache_products(many)
    const answer = deferred<Outcome>()
    test.office.on('GET /pos/products', () => answer.promise)
    const { screen } = await open()
    expect(screen.product_list).toHaveLength(501)
    answer.resolve({ answer: { success: true, data: PRODUCTS } })
    await settle()
  })

  it('shows the loading panel only while nothing is there to show', async () => {
    const answer = deferred<Outcome>()
    test.office.on('GET /pos/products', () => answer.promise)
    await open()
    expect(panel_text()).toContain('جاري تحميل المنتجات...')
    expect(wrapper().find('.refresh-button').attributes('disabled')).toBeDefined()
    answer.resolve({ answer: { success: true, data: PRODUCTS } })
    await settle()
    expect(wrapper().find('.loading-panel').exists()).toBe(false)
  })

  it.each([
    ['offline with an empty cache', { network: true } as Outcome, 'تعذر تحميل المنتجات'],
    ['a refused session with an empty cache', { status: 401, answer: { success: false, message: 'انتهت الجلسة' } }, 'انتهت الجلسة'],
  ])('%s shows the error panel with a retry', async (_, outcome, text) => {
    test.office.on('GET /pos/products', outcome)
    const { router } = await open()
    expect(wrapper().find('.error-panel .error-text').text()).toBe(text)
    expect(wrapper().find('.retry-button').exists()).toBe(true)
    expect(router.currentRoute.value.path).toBe('/pos')
  })

  it('offline with a cached catalogue shows it and only warns', async () => {
    await cache_products(PRODUCTS)
    await cache_warehouses(WAREHOUSES)
    for (const route of ['GET /pos/products', 'GET /pos/categories', 'GET /pos/customers', 'GET /pos/warehouses'] as const) {
      test.office.on(route, { network: true })
    }
    await open()
    await choose(1)
    expect(card_ids().sort()).toEqual(['11', '12', '13', '14', '15'])
    expect(logged('Products API unavailable, using SQLite:')).toBe(true)
    expect(logged('Products error:')).toBe(false)
    expect(wrapper().find('.error-panel').exists()).toBe(false)
  })

  it('a products answer with success false changes nothing and shows nothing', async () => {
    await cache_products([PRODUCTS[0]])
    test.office.on('GET /pos/products', { answer: { success: false, message: 'x', data: [] } })
    const { screen } = await open()
    expect(screen.product_list.map((p) => p.id)).toEqual([11])
    expect(screen.screen_error).toBe('')
  })

  it('a failing read of the cached customers goes to the payment line', async () => {
    test.ledger.raw().exec('ALTER TABLE customers RENAME TO customers_gone')
    try {
      const { screen } = await open()
      expect(screen.payment_error).toBe('تعذر تحميل بيانات البيع')
      expect(logged('Checkout data error:')).toBe(true)
    } finally {
      test.ledger.raw().exec('ALTER TABLE customers_gone RENAME TO customers')
    }
  })

  it('presets the first customer and writes the lists back to the cache', async () => {
    await cache_customers([{ id: 9, name: 'قديم' }])
    const { screen } = await open()
    // The first of the back office's list, which replaced the cached one.
    expect(screen.selected_customer_id).toBe(1)
    expect(screen.customer_list.map((c) => c.id)).toEqual(CUSTOMERS.map((c) => c.id))
    const cached = test.ledger.raw().prepare('SELECT id FROM products ORDER BY id').all()
    expect(cached.length).toBe(PRODUCTS.length)
  })
})

describe('lists the cache cannot take', () => {
  const ROUTES = ['GET /pos/products', 'GET /pos/categories', 'GET /pos/customers', 'GET /pos/warehouses'] as const
  const count = (table: string) => (test.ledger.raw().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n

  it('records whose id cannot be a table key are left out of the cache and the rest of each list is kept', async () => {
    const stocked = { warehouses: [{ warehouse_id: 1, qty: 4 }] }
    const bad_ids = [1.5, 1e300, 2 ** 63, '12.5']
    const bad = bad_ids.map((id, k) => ({ ...stocked, id, name: `سيئ ${k}`, price: 1 }))
    for (const [route, list] of [
      ['GET /pos/products', [...PRODUCTS, ...bad]],
      ['GET /pos/categories', [{ id: 1.5, name: 'x' }, { id: 1, name: 'مشروبات', is_active: 1 }]],
      ['GET /pos/customers', [...CUSTOMERS, { id: '12.5', name: 'x' }]],
      ['GET /pos/warehouses', [...WAREHOUSES, { id: 2 ** 63, name: 'x' }]],
    ] as const) {
      test.office.on(route, { answer: { success: true, data: list } })
    }
    const { screen } = await open()
    await choose(1)
    // The screen sells from what arrived, the odd records included.
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15', '1.5', '1e+300', '9223372036854776000', '12.5'])
    expect(screen.screen_error).toBe('')
    expect(logged('Products error:')).toBe(false)
    expect([count('products'), count('categories'), count('customers'), count('warehouses')]).toEqual([
      PRODUCTS.length,
      1,
      CUSTOMERS.length,
      WAREHOUSES.length,
    ])
    const skipped = lines.filter(([, first]) => first === 'Catalogue record without a 64-bit integer id skipped:')
    expect(skipped.map(([, , record]) => record)).toContainEqual({ table: 'products', id: '12.5' })
    expect(skipped).toHaveLength(7)

    // Offline at the next start the cache holds the rest.
    mounted!.wrapper.unmount()
    for (const route of ROUTES) test.office.on(route, { network: true })
    await open()
    await choose(1)
    expect(card_ids().sort()).toEqual(['11', '12', '13', '14', '15'])
  })

  it('a cache that cannot be written still shows every list that arrived, logs why and keeps what it held', async () => {
    await cache_products([{ ...PRODUCTS[0], name: 'قديم' }])
    const db = test.ledger.raw()
    // Fail at once instead of after the busy time-out.
    db.pragma('busy_timeout = 0')
    // Another connection holds the file's write lock.
    const other = new BetterSqlite3(join(test.ledger.folder, 'velmora_pos.db'))
    try {
      other.exec('BEGIN IMMEDIATE')
      const { screen } = await open()
      await choose(1)
      expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
      expect(screen.product_list.find((p) => p.id === 11)?.name).toBe(PRODUCTS[0].name)
      expect(screen.category_list).toHaveLength(CATEGORIES.length)
      expect(screen.customer_list.map((c) => c.id)).toEqual(CUSTOMERS.map((c) => c.id))
      expect(screen.warehouse_list.map((w) => w.id)).toEqual(WAREHOUSES.map((w) => w.id))
      expect(screen.selected_customer_id).toBe(1)
      expect(screen.screen_error).toBe('')
      for (const what of ['Products', 'Categories', 'Customers', 'Warehouses']) {
        const line = lines.find(([, first]) => first === `${what} cache write error:`)
        expect(line?.[0]).toBe('error')
        expect(String(line?.[2])).toMatch(/database is locked/)
      }
      expect(logged('Products error:') || logged('Products API unavailable, using SQLite:')).toBe(false)
    } finally {
      other.exec('ROLLBACK')
      other.close()
      db.pragma('busy_timeout = 5000')
    }
    expect(db.prepare('SELECT id, name FROM products').all()).toEqual([{ id: 11, name: 'قديم' }])
    expect([count('categories'), count('customers'), count('warehouses')]).toEqual([0, 0, 0])
  })
})

describe('the back office\'s lists shown before they are written back', () => {
  const count = (table: string) => (test.ledger.raw().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n

  // Holds every cache write at its BEGIN until the test lets it go (or fails it).
  function hold_cache_writes() {
    const gate = deferred<void>()
    const driver = test.ledger.driver
    set_sql_driver({
      ...driver,
      execute: (connection, query, values) =>
        query === 'BEGIN'
          ? gate.promise.then(() => driver.execute(connection, query, values))
          : driver.execute(connection, query, values),
    })
    return gate
  }

  afterEach(() => set_sql_driver(test.ledger.driver))

  it('the grid and the checkout lists show what was answered while its write is still under way, and the write then stores it', async () => {
    await cache_products([{ ...PRODUCTS[0], name: 'قديم' }])
    const gate = hold_cache_writes()
    const { screen } = await open()
    await choose(1)
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
    expect(screen.product_list.find((p) => p.id === 11)?.name).toBe(PRODUCTS[0].name)
    // The refresh waits for the write; the payment dialog waits only for the lists.
    expect(screen.products_loading).toBe(true)
    expect(screen.checkout_data_loading).toBe(false)
    expect(screen.selected_customer_id).toBe(CUSTOMERS[0].id)
    expect([count('products'), count('customers'), count('warehouses')]).toEqual([1, 0, 0])
    gate.resolve()
    await settle()
    expect(screen.products_loading).toBe(false)
    expect([count('products'), count('customers'), count('warehouses')]).toEqual([
      PRODUCTS.length,
      CUSTOMERS.length,
      WAREHOUSES.length,
    ])
    expect(lines.some(([, first]) => String(first).endsWith('cache write error:'))).toBe(false)
  })

  it('a write that fails after the grid showed leaves the list shown, logs why and keeps what the cache held', async () => {
    await cache_products([{ ...PRODUCTS[0], name: 'قديم' }])
    const gate = hold_cache_writes()
    const { screen } = await open()
    await choose(1)
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
    gate.reject('database is locked')
    await settle()
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
    expect(screen.screen_error).toBe('')
    expect(screen.products_loading).toBe(false)
    const line = lines.find(([, first]) => first === 'Products cache write error:')
    expect(line?.[0]).toBe('error')
    expect(logged('Products error:') || logged('Products API unavailable, using SQLite:')).toBe(false)
    expect(test.ledger.raw().prepare('SELECT id, name FROM products').all()).toEqual([{ id: 11, name: 'قديم' }])
  })

  it('a list shown but left before it was written is not cached', async () => {
    const products = deferred<Outcome>()
    test.office.on('GET /pos/products', () => products.promise)
    const { screen, router } = await open()
    // Frames are held from here on: the list is read and shown, not yet painted, when the screen is left.
    const frames: FrameRequestCallback[] = []
    const held = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback))
    try {
      products.resolve({ answer: { success: true, data: PRODUCTS } })
      await vi.waitFor(() => expect(screen.product_list).toHaveLength(PRODUCTS.length))
      await router.replace('/login')
    } finally {
      held.mockRestore()
    }
    for (const frame of frames) frame(performance.now())
    await settle()
    expect(count('products')).toBe(0)
  })
})

describe('warehouse, chips and search', () => {
  it('changing the warehouse empties the search and returns the chips to "الكل"', async () => {
    const { screen } = await open()
    await choose(1)
    expect(chip_texts()).toEqual(['الكل', 'مشروبات', 'مخبوزات', 'حلويات'])
    await wrapper().find('.chip[data-category-id="1"]').trigger('click')
    expect(card_ids()).toEqual(['11', '12'])
    await search_for('tea')
    expect(card_ids()).toEqual(['12'])
    await choose(2)
    expect(screen.search_text).toBe('')
    expect(screen.category_filter).toBe(null)
    // The new warehouse's products show whole at once, not through the old search.
    expect(card_ids()).toEqual(['11', '15', '16'])
    expect(chip_texts()).toEqual(['الكل', 'مشروبات', 'حلويات', 'قرطاسية'])
    expect(logged('POS warehouse changed:')).toBe(true)
  })

  it('a category with a blank name is shown, and labelled, by its title', async () => {
    test.office.on('GET /pos/categories', {
      answer: { success: true, data: [{ id: 1, name: '   ', title: ' مشروبات باردة ', is_active: 1 }, CATEGORIES[1]] },
    })
    await open()
    await choose(1)
    expect(chip_texts()).toEqual(['الكل', 'مشروبات باردة', 'مخبوزات'])
  })

  it.each([
    ['  GT-77  ', ['12']],
    ['AB-10', ['11']],
    ['6281000010029', ['12']],
    ['hidden', []],
    ['منتج', ['14']],
    ['خبز', ['13']],
  ])('the search %j finds %j', async (q, found) => {
    await open()
    await choose(1)
    await search_for(q)
    expect(card_ids()).toEqual(found)
    if (found.length === 0) expect(panel_text()).toContain('جرّب البحث باسم أو باركود مختلف')
  })

  it('a search follows a reloaded list, also one typed before the new list was indexed', async () => {
    const { screen } = await open()
    await choose(1)
    await search_for('tea')
    expect(card_ids()).toEqual(['12'])
    const renamed = { ...PRODUCTS[1], name: 'Black Coffee' }
    const added = { id: 17, name: 'Mint Tea', code: 'MT-1', price: 6, category_id: 1, warehouses: [{ warehouse_id: 1, qty: 2 }] }
    test.office.on('GET /pos/products', { answer: { success: true, data: [PRODUCTS[0], renamed, added] } })
    await screen.load_products()
    await nextTick()
    expect(card_ids()).toEqual(['17'])
    // Typed in the same task as the list arrived: the index is made for it there and then.
    test.office.on('GET /pos/products', { answer: { success: true, data: [PRODUCTS[0], renamed] } })
    const reload = screen.load_products()
    await reload
    await wrapper().find('#pos-search').setValue('coffee')
    await results_painted()
    expect(card_ids()).toEqual(['12'])
    await search_for('')
    expect(card_ids()).toEqual(['11', '12'])
  })

  it('the clear button empties the search', async () => {
    const { screen } = await open()
    await choose(1)
    await search_for('tea')
    await wrapper().find('.search-clear').trigger('click')
    expect(screen.search_text).toBe('')
    expect(wrapper().find('.search-clear').exists()).toBe(false)
    await results_painted()
    expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
  })

  it('the box shows each key at once; keys typed faster than the search end with the results of the last text', async () => {
    const { screen } = await open()
    await choose(1)
    const field = wrapper().find('#pos-search')
    for (const text of ['t', 'te', 'tea', 'te', 'ab', 'ab-']) {
      await field.setValue(text)
      expect((field.element as HTMLInputElement).value).toBe(text)
      expect(card_ids()).toEqual(['11', '12', '13', '14', '15'])
    }
    await results_painted()
    expect(screen.search_text).toBe('ab-')
    expect(card_ids()).toEqual(['11'])
    // A longer text, then a shorter one before the first is searched.
    await field.setValue('ab-1001')
    await field.setValue('b')
    await results_painted()
    expect(card_ids()).toEqual(['11', '13'])
  })

  it('a card that a new search fills with another product shows that product, its picture and adds it', async () => {
    const { screen } = await open()
    await choose(1)
    const first = () => wrapper().find('.product-card')
    const picture = () => {
      const image = first().find('img')
      return image.exists() ? image.attributes('src') : first().find('.card-letter').text()
    }
    await search_for('br-')
    expect(card_ids()).toEqual(['13'])
    expect(picture()).toBe('https://demo.velmora.test/images/product/small/bread.png')
    await first().find('img').trigger('error')
    await search_for('ab-')
    expect([first().find('.card-name').text(), picture()]).toEqual(['قهوة عربية', 'https://demo.velmora.test/images/product/small/coffee.png'])
    await search_for('gt-')
    expect([first().find('.card-name').text(), picture()]).toEqual(['Green Tea', 'G'])
    await first().trigger('click')
    expect(screen.cart_lines.map((line) => line.id)).toEqual([12])
  })

  it('a reload that drops the chosen warehouse while the cart has lines empties the choice for good', async () => {
    const { screen } = await open()
    await choose(1)
    await click_card(12)
    expect(wrapper().find('.warehouse-note').text()).toBe('أفرغ السلة لتغيير المستودع')
    expect(wrapper().find('#pos-warehouse').attributes('disabled')).toBeDefined()
    test.office.on('GET /pos/warehouses', { answer: { success: true, data: [WAREHOUSES[1], { id: 3, name: 'ثالث' }] } })
    await screen.load_checkout_data()
    expect(screen.selected_warehouse_id).toBe(null)
    expect(screen.cart_lines).toHaveLength(1)
    await wrapper().find('.cart-line .plus').trigger('click')
    expect(screen.cart_lines[0].quantity).toBe(1)
    expect(screen.screen_error).toBe('')
  })
})

describe('the cart', () => {
  it('keeps each line within the stock of the chosen warehouse', async () => {
    const { screen } = await open()
    // Nothing is listed before a warehouse is chosen; the rule holds anyway.
    screen.add_to_cart(PRODUCTS[0])
    expect(screen.screen_error).toBe('اختر المستودع أولاً')
    await settle()
    // The refusal stays until something empties it: the retry reloads.
    await wrapper().find('.retry-button').trigger('click')
    await settle()
    expect(screen.screen_error).toBe('')
    await choose(1)
    expect(wrapper().find('.product-card[data-product-id="15"]').attributes('disabled')).toBeDefined()
    expect(wrapper().find('.product-card[data-product-id="15"] .card-overlay').text()).toBe('غير متوفر')
    screen.add_to_cart(PRODUCTS[4])
    expect(screen.screen_error).toBe('المنتج غير متوفر في المستودع المحدد')
    await click_card(12)
    for (let n = 0; n < 3; n++) await click_card(11)
    expect(screen.cart_lines.map((l) => [l.id, l.quantity])).toEqual([
      [12, 1],
      [11, 3],
    ])
    expect(screen.screen_error).toBe('')
    expect(wrapper().find('.cart-line[data-product-id="11"] .plus').attributes('disabled')).toBeDefined()
    await click_card(11)
    expect(screen.screen_error).toBe('الكمية المتوفرة 3')
    // The refusal takes the grid's place until the line is emptied.
    expect(wrapper().find('.error-panel .error-text').text()).toBe('الكمية المتوفرة 3')
    expect(card_ids()).toEqual([])
    await wrapper().find('.cart-line[data-product-id="12"] .plus').trigger('click')
    expect(screen.screen_error).toBe('')
    expect(card_ids().length).toBeGreaterThan(0)
  })

  it('counts quantities, sums prices and clears', async () => {
    const { screen } = await open()
    await choose(1)
    await click_card(13)
    await click_card(13)
    await click_card(12)
    expect(wrapper().find('.cart-count').text()).toBe('3 منتجات')
    expect(wrapper().find('.total-price').text()).toBe('20.70 ر.س')
    expect(screen.cart_grand_total).toBe(20.7)
    await wrapper().find('.clear-cart').trigger('click')
    expect(screen.cart_lines).toEqual([])
    expect(wrapper().find('.cart-empty').text()).toContain('السلة فارغة')
  })

  it('the minus button at 1 removes the line; × removes it whatever its quantity', async () => {
    const { screen } = await open()
    await choose(1)
    await click_card(12)
    await click_card(12)
    await wrapper().find('.cart-line .minus').trigger('click')
    expect(screen.cart_lines[0].quantity).toBe(1)
    await wrapper().find('.cart-line .minus').trigger('click')
    expect(screen.cart_lines).toEqual([])
    await click_card(12)
    await click_card(12)
    await wrapper().find('.cart-line .remove').trigger('click')
    expect(screen.cart_lines).toEqual([])
  })

  // A refused price shows as the 0 it counts; a cleared field stays blank.
  it.each([
    ['-5', 'Cash', 0, 0, '0'],
    ['', 'Cash', 0, 0, ''],
    ['-', 'Cash', 0, 0, '0'],
    ['7.5', 'Cash', 7.5, 15, '7.5'],
    ['7.5', 'Credit Card', 7.5, 0, '7.5'],
    ['٢٠', 'Cash', 20, 40, '٢٠'],
    ['١٢٫٥', 'Cash', 12.5, 25, '١٢٫٥'],
    ['۲۰', 'Credit Card', 20, 0, '۲۰'],
    ['-٥', 'Cash', 0, 0, '0'],
  ] as const)('the price field %j in %s mode gives price %d and paid %d', async (text, mode, price, paid, shown) => {
    const { screen } = await open()
    await choose(1)
    await click_card(12)
    await click_card(12)
    screen.selected_payment_mode = mode
    screen.entered_paid_amount = 0
    const field = wrapper().find('.cart-line .price input')
    ;(field.element as HTMLInputElement).value = text
    await field.trigger('input')
    expect(screen.cart_lines[0].price).toBe(price)
    expect(screen.entered_paid_amount).toBe(paid)
    await nextTick()
    expect((field.element as HTMLInputElement).value).toBe(shown)
    expect(wrapper().find('.total-price').text()).toContain(format_amount(price * 2))
  })

  it('a reload that lowers the stock keeps the line and its old limit; the grid refuses against the new stock', async () => {
    const { screen } = await open()
    await choose(1)
    await click_card(12)
    await click_card(12)
    const lowered = PRODUCTS.map((p) => (p.id === 12 ? { ...p, warehouses: [{ warehouse_id: 1, qty: 1 }] } : p))
    test.office.on('GET /pos/products', { answer: { success: true, data: lowered } })
    await screen.load_products()
    await settle()
    expect(screen.cart_lines[0].quantity).toBe(2)
    await wrapper().find('.cart-line .plus').trigger('click')
    expect(screen.cart_lines[0].quantity).toBe(3)
    await click_card(12)
    expect(screen.screen_error).toBe('الكمية المتوفرة 1')
  })
})

describe('reprint', () => {
  async function synced_sale(server_id: number): Promise<void> {
    const id = await create_local_sale({ ...STORE, payload: sale_payload(1) })
    await mark_sale_synced(id, server_id)
  }

  beforeEach(async () => {
    await set_setting('printer_auto_print', '0')
  })

  it.each([
    ['a receipt without reference_no', { sale: { id: 45 } }, 'تمت إعادة طباعة الفاتورة #45'],
    ['a receipt with one', { sale: { id: 45, reference_no: 'posr-45' } }, 'تمت إعادة طباعة الفاتورة posr-45'],
  ])('%s shows its success text, also with automatic printing off', async (_, data, text) => {
    await synced_sale(45)
    test.office.on('GET /pos/sales/receipt', { answer: { success: true, data } })
    const { screen } = await open()
    await wrapper().find('.reprint-button').trigger('click')
    await settle()
    expect(screen.screen_success).toBe(text)
    expect(wrapper().find('.success-toast').text()).toBe(text)
    expect(test.office.calls('GET /pos/sales/receipt')[0].url).toMatch(/\/pos\/sales\/45\/receipt$/)
    expect(test.commands.filter((c) => c.cmd === 'print_raw')).toEqual([])
  })

  it.each([
    ['no synchronised sale of this store', async () => {}, 'لا توجد فاتورة سابقة لهذا المتجر قابلة لإعادة الطباعة'],
    [
      'only another store has one',
      async () => {
        const id = await create_local_sale({ tenant_id: '9', domain: STORE.domain, payload: sale_payload(1) })
        await mark_sale_synced(id, 7)
      },
      'لا توجد فاتورة سابقة لهذا المتجر قابلة لإعادة الطباعة',
    ],
    [
      'the receipt answer refused with a message',
      async () => {
        await synced_sale(46)
        test.office.on('GET /pos/sales/receipt', { status: 404, answer: { success: false, message: 'الفاتورة غير موجودة' } })
      },
      'الفاتورة غير موجودة',
    ],
    [
      'the back office unreachable',
      async () => {
        await synced_sale(47)
        test.office.on('GET /pos/sales/receipt', { network: true })
      },
      'تعذر إعادة طباعة آخر فاتورة',
    ],
  ])('%s shows its text', async (_, prepare, text) => {
    await prepare()
    const { screen } = await open()
    await screen.reprint_last_sale()
    expect(screen.screen_error).toBe(text)
    expect(screen.reprinting).toBe(false)
  })

  it('needs the stored session and refuses a second press while printing', async () => {
    await synced_sale(45)
    const answer = deferred<Outcome>()
    test.office.on('GET /pos/sales/receipt', () => answer.promise)
    const { screen } = await open()
    const first = screen.reprint_last_sale()
    await settle()
    expect(wrapper().find('.reprint-button').text()).toBe('جاري الطباعة...')
    expect(wrapper().find('.reprint-button').attributes('disabled')).toBeDefined()
    await screen.reprint_last_sale()
    answer.resolve({ answer: { success: true, data: { sale: { id: 45 } } } })
    await first
    expect(test.office.calls('GET /pos/sales/receipt')).toHaveLength(1)
    await clear_auth_session()
    await screen.reprint_last_sale()
    expect(screen.screen_error).toBe('جلسة تسجيل الدخول غير موجودة')
  })
})

describe('sign-out', () => {
  it('forgets the session and the legacy entries and goes to the login screen', async () => {
    for (const key of ['velmora_token', 'velmora_user', 'velmora_tenant', 'velmora_cart']) localStorage.setItem(key, 'x')
    const { router } = await open()
    await wrapper().find('.sign-out-button').trigger('click')
    await settle()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(test.ledger.raw().prepare('SELECT COUNT(*) AS n FROM auth_session').get()).toEqual({ n: 0 })
    expect(['velmora_token', 'velmora_user', 'velmora_tenant'].map((k) => localStorage.getItem(k))).toEqual([null, null, null])
    expect(localStorage.getItem('velmora_cart')).toBe('x')
  })
})

// The device-settings frame over a section of the test's own.
const plugged = vi.hoisted(() => ({ section_loads: 0, holds_open: false, lines_cleared: 0 }))
const DeviceFrame = defineComponent({
  setup(_, { expose }) {
    const section: DeviceSection = {
      clear_lines: () => void plugged.lines_cleared++,
      opening_loads: [
        async () => {
          plugged.section_loads++
          expect(devices.device_settings_open.value).toBe(false)
        },
      ],
      holds_open: () => plugged.holds_open,
    }
    const devices = useDeviceDialog([section])
    expose({ pieces: { devices } })
    return () => h('div')
  },
})

describe('keys, reconnect and the device-settings frame', () => {
  beforeEach(() => Object.assign(plugged, { section_loads: 0, holds_open: false, lines_cleared: 0 }))

  function key(name: string): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key: name, cancelable: true })
    window.dispatchEvent(event)
    return event
  }

  it('F2 opens the payment dialog only with a filled cart; Escape closes it unless a sale is being saved', async () => {
    const { screen } = await open()
    expect(key('F2').defaultPrevented).toBe(false)
    expect(screen.payment_dialog_open).toBe(false)
    screen.selected_warehouse_id = 1
    screen.add_to_cart(PRODUCTS[1])
    expect(key('F2').defaultPrevented).toBe(true)
    expect(screen.payment_dialog_open).toBe(true)
    // Open already: F2 does nothing.
    expect(key('F2').defaultPrevented).toBe(false)
    screen.sale_saving = true
    key('Escape')
    expect(screen.payment_dialog_open).toBe(true)
    screen.sale_saving = false
    // A catalogue reload does not hold the dialog.
    screen.products_loading = true
    key('Escape')
    expect(screen.payment_dialog_open).toBe(false)
  })

  it('the keys and the reconnect wait for the lists but not for the synchronisation run', async () => {
    await create_local_sale({ ...STORE, payload: sale_payload(1) })
    const push = deferred<Outcome>()
    test.office.on('POST /pos/sales', () => push.promise)
    const products = deferred<Outcome>()
    test.office.on('GET /pos/products', () => products.promise)
    const { screen } = await open()
    screen.selected_warehouse_id = 1
    screen.add_to_cart(PRODUCTS[1])
    window.dispatchEvent(new Event('online'))
    expect(key('F2').defaultPrevented).toBe(false)
    expect(logged('Internet connection restored')).toBe(false)
    products.resolve({ answer: { success: true, data: PRODUCTS } })
    await settle()
    // The mount's run is still waiting for the back office.
    expect(test.office.calls('POST /pos/sales')).toHaveLength(1)
    expect(key('F2').defaultPrevented).toBe(true)
    push.resolve({ answer: { success: true, data: { id: 1 } } })
    await settle()
  })

  it('after the mount a reconnect synchronises first and then reloads the lists', async () => {
    await open()
    await create_local_sale({ ...STORE, payload: sale_payload(1) })
    test.office.requests.length = 0
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(logged('Internet connection restored')).toBe(true)
    const order = test.office.requests.map((r) => `${r.method} ${path_of(r)}`)
    expect(order[0]).toBe('POST /pos/sales')
    expect(order.slice(1)).toEqual(
      expect.arrayContaining(['GET /pos/products', 'GET /pos/categories', 'GET /pos/customers', 'GET /pos/warehouses']),
    )
  })

  it('opens the device settings only after the sections have loaded, and stays open while a section holds it', async () => {
    mounted = await mount_pos(DeviceFrame)
    const { screen } = mounted
    await screen.open_device_settings()
    expect(plugged.section_loads).toBe(1)
    expect(plugged.lines_cleared).toBe(1)
    expect(screen.device_settings_open).toBe(true)
    plugged.holds_open = true
    screen.close_device_settings()
    expect(screen.device_settings_open).toBe(true)
    plugged.holds_open = false
    screen.close_device_settings()
    expect(screen.device_settings_open).toBe(false)
    expect(plugged.lines_cleared).toBe(2)
  })
})

describe('overlapping loads and a screen left early', () => {
  it('of two overlapping product loads, the one that ends last leaves its list', async () => {
    const { screen } = await open()
    const first = deferred<Outcome>()
    const second = deferred<Outcome>()
    const answers = [first, second]
    test.office.on('GET /pos/products', () => answers.shift()!.promise)
    const a = screen.load_products()
    const b = screen.load_products()
    await settle()
    second.resolve({ answer: { success: true, data: [PRODUCTS[1]] } })
    await b
    first.resolve({ answer: { success: true, data: [PRODUCTS[0]] } })
    await a
    expect(screen.product_list.map((p) => p.id)).toEqual([11])
  })

  it('a load that ends after the screen was left touches nothing and installs nothing, and the pending sales still go', async () => {
    const sale_id = await create_local_sale({ ...STORE, payload: sale_payload(1) })
    const products = deferred<Outcome>()
    test.office.on('GET /pos/products', () => products.promise)
    const { screen, router } = await open()
    await router.replace('/login')
    await settle()
    expect(test.office.calls('POST /pos/sales')).toHaveLength(0)
    products.resolve({ answer: { success: true, data: PRODUCTS } })
    await settle()
    expect(screen.product_list).toEqual([])
    expect(logged('Products error:')).toBe(false)
    // The mount's synchronisation run did not wait for the next trigger.
    expect(test.office.calls('POST /pos/sales')).toHaveLength(1)
    expect(test.ledger.raw().prepare('SELECT sync_status FROM sales WHERE id = ?').get(sale_id)).toEqual({ sync_status: 'synced' })
    window.dispatchEvent(new Event('online'))
    expect(logged('Internet connection restored')).toBe(false)
  })

  it('lists answered after the screen was left are not cached: a sign-in to another store finds none of them', async () => {
    const held = (['GET /pos/products', 'GET /pos/categories', 'GET /pos/customers', 'GET /pos/warehouses'] as const).map(
      (route) => {
        const answer = deferred<Outcome>()
        test.office.on(route, () => answer.promise)
        return answer
      },
    )
    const { router } = await open()
    await router.replace('/login')
    await settle()
    for (const [k, data] of [PRODUCTS, [{ id: 1, name: 'مشروبات' }], CUSTOMERS, WAREHOUSES].entries()) {
      held[k].resolve({ answer: { success: true, data } })
    }
    await settle()
    const rows = ['products', 'categories', 'customers', 'warehouses'].map(
      (table) => (test.ledger.raw().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n,
    )
    expect(rows).toEqual([0, 0, 0, 0])
  })
})
