// The sale screen in the real program against the demo back office: the
// catalogue of a warehouse, search, the stock limit, the reprint through a
// private CUPS queue, the cached catalogue offline, sign-out, and the layout
// at each breakpoint.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, DemoBackOffice, Display, KEY } from './harness'
import { PrivateCups } from './cups'
import { raster_of } from './receipt/raster'
import {
  add_product,
  card_names,
  choose_warehouse,
  fill,
  resize,
  route,
  screenshots,
  sign_in_to_sale_screen,
  DEMO_DOMAIN,
} from './sale_screen'

const MAIN_WAREHOUSE = 'المستودع الرئيسي'
const SIZES: Array<[number, number]> = [
  [800, 600],
  [1280, 800],
]

const focused = (app: App) => app.execute<string>('return document.activeElement?.id ?? ""')

// Where the overlay of an unavailable card stands against what lies beneath it.
interface Overlay {
  name: string
  ground: string
  text: string
  // The overlay's words and the placeholder letter share no pixel.
  clear_of_letter: boolean
  picture: boolean
}

function overlays(app: App): Promise<Overlay[]> {
  return app.execute<Overlay[]>(`
    return Array.from(document.querySelectorAll('.product-card.unavailable')).map((card) => {
      const words = card.querySelector('.overlay-text');
      const letter = card.querySelector('.card-letter');
      const w = words.getBoundingClientRect();
      const l = letter?.getBoundingClientRect();
      return {
        name: card.querySelector('.card-name').textContent.trim(),
        ground: getComputedStyle(words).backgroundColor,
        text: words.textContent.trim(),
        clear_of_letter: !l || w.top >= l.bottom || w.bottom <= l.top || w.left >= l.right || w.right <= l.left,
        picture: !!card.querySelector('.card-image img'),
      };
    });`)
}

async function panel(app: App): Promise<string> {
  return app.execute<string>(`return document.querySelector('.products-area .panel')?.textContent.trim() ?? ''`)
}

interface Layout {
  domain_shown: boolean
  columns: number
  stacked: boolean
  cart_width: number
  products_scroll: boolean
}

function layout(app: App): Promise<Layout> {
  return app.execute<Layout>(`
    const area = document.querySelector('.products-area');
    const cart = document.querySelector('.cart-panel');
    const rows = document.querySelector('.product-rows');
    const a = area.getBoundingClientRect(), c = cart.getBoundingClientRect();
    return {
      domain_shown: getComputedStyle(document.querySelector('.store-domain')).display !== 'none',
      columns: rows ? getComputedStyle(rows).gridTemplateColumns.split(' ').length : 0,
      stacked: c.top >= a.bottom - 1,
      cart_width: Math.round(c.width),
      products_scroll: getComputedStyle(area).overflowY === 'auto',
    };`)
}

describe.skipIf(!PrivateCups.available())('the sale screen against the demo back office', () => {
  let display: Display
  let office: DemoBackOffice | undefined
  let cups: PrivateCups
  let app: App | undefined
  let config_home = ''

  beforeAll(async () => {
    display = await Display.start()
    cups = await PrivateCups.start('POS-80')
    office = await DemoBackOffice.start()
  })

  afterAll(async () => {
    await app?.close()
    await office?.stop()
    await cups?.stop()
    await display?.stop()
  })

  it('lists a warehouse, finds by code, stops at the stock, and reprints the last synchronised sale', async () => {
    app = await App.launch(display, { env: { CUPS_SERVER: cups.socket } })
    config_home = app.config_home
    await sign_in_to_sale_screen(app)
    await app.modules_ready()

    // Three warehouses: nothing is listed before one is chosen.
    await app.wait_until(async () => ((await panel(app!)).includes('لا توجد منتجات') ? true : undefined), 'the empty panel')
    expect(await app.execute<string>(`return document.querySelector('.store-domain').textContent`)).toBe(DEMO_DOMAIN)

    await choose_warehouse(app, MAIN_WAREHOUSE)
    await app.wait_until(async () => ((await card_names(app!)).length >= 7 ? true : undefined), 'the warehouse products')
    expect(await card_names(app)).toContain('قهوة عربية ٢٥٠ غ')

    // The search box has the focus, as a barcode scanner needs.
    expect(await app.execute<string>('return document.activeElement.id')).toBe('pos-search')
    await fill(app, '#pos-search', '4001')
    await app.wait_until(async () => ((await card_names(app!)).length === 1 ? true : undefined), 'one product found')
    expect(await card_names(app)).toEqual(['دفتر ملاحظات A5'])

    for (let n = 0; n < 3; n++) await add_product(app, 'دفتر ملاحظات A5')
    await add_product(app, 'دفتر ملاحظات A5')
    await app.wait_for_element('.error-panel .error-text', 'الكمية المتوفرة 3')
    expect(await app.execute<string>(`return document.querySelector('.cart-line .qty').textContent`)).toBe('3')
    expect(await app.execute<boolean>(`return document.querySelector('.cart-line .plus').disabled`)).toBe(true)
    expect(await app.execute<boolean>(`return document.querySelector('#pos-warehouse').disabled`)).toBe(true)

    // A sale booked by the back office and printed once by the run; the reprint prints it again.
    await app.run(
      `const t = window.__velmora_test__;
       const session = await t.store.get_auth_session();
       await t.sync.create_local_sale({ tenant_id: session.tenant_id, domain: session.domain, payload: {
         warehouse_id: 1, customer_id: 1, product_id: [5], qty: [2], net_unit_price: [2.5], discount: [0], tax_rate: [0],
         tax: [0], subtotal: [5], sale_unit: ['PCS'], product_code: ['1003'], product_batch_id: [null], imei_number: [''],
         total_qty: 2, total_price: 5, grand_total: 5, paid_amount: 5, sale_status: 1, payment_status: 4,
         payment_mode: 'Credit Card', payment_note: '', gift_card_id: null, gift_card_code: null } });
       await t.sync.sync_pending_sales();`,
    )
    const [printed] = await cups.wait_for_jobs(1)
    await app.click(await app.find('.reprint-button'))
    const toast = await app.wait_for_element('.success-toast', 'تمت إعادة طباعة الفاتورة')
    expect(await app.text(toast)).toMatch(/^تمت إعادة طباعة الفاتورة \S+$/)
    const [, reprinted] = await cups.wait_for_jobs(2)
    expect(reprinted.equals(printed)).toBe(true)
    // ESC @, ESC a 1, then GS v 0 for 576 dots (72 bytes) on 80 mm paper.
    expect([...reprinted.subarray(0, 11)]).toEqual([27, 64, 27, 97, 1, 29, 118, 48, 0, 72, 0])
    const raster = raster_of(reprinted)
    expect(reprinted.length).toBe(13 + raster.width_bytes * raster.rows + 4 + 3)
    expect([...reprinted.subarray(reprinted.length - 7)]).toEqual([10, 10, 10, 10, 29, 86, 0])
  })

  it('lays out each breakpoint, inclusive, and keeps the products scrolling on their own', async () => {
    const cases: Array<[number, Partial<Layout>]> = [
      [599, { domain_shown: false, columns: 2, stacked: true }],
      [600, { domain_shown: false, columns: 2, stacked: true }],
      [601, { domain_shown: true, stacked: true }],
      [849, { stacked: true }],
      [850, { stacked: true }],
      [851, { stacked: false, cart_width: 360 }],
      [1099, { stacked: false, cart_width: 360 }],
      [1100, { stacked: false, cart_width: 360 }],
      [1101, { stacked: false, cart_width: 410 }],
      [1280, { stacked: false, cart_width: 410, domain_shown: true }],
    ]
    // The reprint emptied the stock refusal; the search still holds the code.
    await app!.click(await app!.wait_for_element('.search-clear'))
    await app!.wait_until(async () => ((await card_names(app!)).length >= 7 ? true : undefined), 'the whole warehouse')
    for (const [width, expected] of cases) {
      await resize(app!, width, 800)
      expect({ width, ...(await layout(app!)) }).toMatchObject({ width, ...expected, products_scroll: true })
      await app!.screenshot(`sale-screen-${width}x800`)
    }
    await resize(app!, 800, 600)
    await app!.screenshot('sale-screen-800x600')
    // The products area scrolls by itself in the default window.
    const scrolled = await app!.run<{ before: number; after: number; cards: number }>(
      `const area = document.querySelector('.products-area');
       const before = area.scrollTop;
       area.scrollTop = area.scrollHeight;
       await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
       return { before, after: area.scrollTop, cards: document.querySelectorAll('.product-card').length };`,
    )
    expect(scrolled.after).toBeGreaterThan(scrolled.before)
    expect(scrolled.cards).toBeGreaterThan(0)
    await resize(app!, 1280, 800)
    await app!.screenshot('sale-screen-1280x800')
  })

  it('a warehouse chosen with the keys leaves the focus in the search box, and the unavailable card reads clearly over its picture', async () => {
    const a = app!
    await resize(a, 800, 600)
    await a.click(await a.find('.clear-cart'))
    // The next warehouse, chosen from the keyboard on the list itself; the scan that follows lands in the search.
    await a.execute(`document.querySelector('#pos-warehouse').focus()`)
    await a.press(KEY.down)
    await a.wait_until(
      async () => ((await a.execute<string>(`return document.querySelector('#pos-warehouse').value`)) === '2' ? true : undefined),
      'the second warehouse',
    )
    expect(await focused(a)).toBe('pos-search')
    await a.press('1002')
    await a.wait_until(async () => ((await card_names(a)).join() === 'شاي أخضر' ? true : undefined), 'the scanned product')
    expect(await a.execute<string>(`return document.querySelector('#pos-search').value`)).toBe('1002')

    // The store's pictures come from its own https domain, out of reach here:
    // the demo picture is put into the card as the web view would draw it.
    await a.click(await a.find('.search-clear'))
    await a.wait_until(async () => ((await card_names(a)).length === 4 ? true : undefined), 'the warehouse products')
    const picture = readFileSync(join(import.meta.dirname, '..', 'tools', 'demo-backoffice', 'images', 'green-tea.png')).toString('base64')
    await a.run(
      `const card = Array.from(document.querySelectorAll('.product-card.unavailable'))
         .find((c) => c.querySelector('.card-name').textContent.trim() === 'شاي أخضر');
       const area = card.querySelector('.card-image');
       const img = document.createElement('img');
       for (const attr of Array.from(area.attributes)) if (attr.name.startsWith('data-v-')) img.setAttribute(attr.name, '');
       img.src = 'data:image/png;base64,' + args[0];
       area.prepend(img);
       await img.decode();`,
      picture,
    )
    expect(await overlays(a)).toEqual([
      { name: 'شاي أخضر', ground: 'rgb(229, 57, 53)', text: 'غير متوفر', clear_of_letter: true, picture: true },
    ])
    await screenshots(a, 'sale-screen-unavailable-picture', SIZES)

    // The cart's price field has no spin buttons; its arrow keys still step it.
    await add_product(a, 'قهوة عربية ٢٥٠ غ')
    await a.wait_for_element('.cart-line .price input')
    await a.execute(`document.querySelector('.cart-line .price input').focus()`)
    await a.press(KEY.up)
    await a.wait_for_element('.total-price', '35.01')
    expect(await a.execute<string>(`return document.querySelector('.cart-line .price input').value`)).toBe('35.01')
    await screenshots(a, 'sale-screen-cart-price', SIZES)
  })

  it('the unavailable card reads clearly over its placeholder letter, in the single-warehouse store', async () => {
    const corner = await App.launch(display)
    try {
      await sign_in_to_sale_screen(corner, 'Corner.Velmora.Test', 'owner', 'corner5678')
      await corner.wait_until(async () => ((await card_names(corner)).length === 2 ? true : undefined), 'the store products')
      await resize(corner, 800, 600)
      expect(await overlays(corner)).toEqual([
        { name: 'حليب طازج ١ لتر', ground: 'rgb(229, 57, 53)', text: 'غير متوفر', clear_of_letter: true, picture: false },
      ])
      expect(await focused(corner)).toBe('pos-search')
      await screenshots(corner, 'sale-screen-unavailable-letter', SIZES)
      await resize(corner, 1280, 800)
      expect((await overlays(corner))[0].clear_of_letter).toBe(true)
    } finally {
      await corner.close()
    }
  })

  it('offline at the next start shows the cached catalogue, and signs out to the login screen', async () => {
    await app!.close({ keep_config: true })
    await office!.stop()
    office = undefined
    app = await App.launch(display, { config_home, env: { CUPS_SERVER: cups.socket } })
    await app.wait_for_element('.products-area')
    expect(await route(app)).toBe('#/pos')
    await app.wait_until(
      async () => ((await app!.execute<number>(`return document.querySelectorAll('#pos-warehouse option').length`)) === 4 ? true : undefined),
      'the cached warehouses',
    )
    await choose_warehouse(app, MAIN_WAREHOUSE)
    await app.wait_until(async () => ((await card_names(app!)).length >= 7 ? true : undefined), 'the cached products')
    expect(await app.execute<boolean>(`return !!document.querySelector('.error-panel')`)).toBe(false)
    expect(app.logs.join('')).toContain('Products API unavailable, using SQLite:')
    await resize(app, 800, 600)
    await app.screenshot('sale-screen-offline-800x600')

    await app.click(await app.find('.sign-out-button'))
    await app.wait_until(async () => ((await route(app!)) === '#/login' ? true : undefined), 'the login route')
    await app.wait_for_element('.store-domain', DEMO_DOMAIN)
  })
})
