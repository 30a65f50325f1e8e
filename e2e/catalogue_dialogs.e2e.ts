// The new-unit, new-product and new-customer dialogs in the real program
// against the demo back office: a unit and a product with its picture, the
// picture served back byte for byte, a customer made from the payment dialog
// and sold to, and GTK's file chooser answering a click on the picture field
// in a window under no automation.
import { execFile, spawn, spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { App, DEMO_PORT, DemoBackOffice, Display, PROGRAM, remove_folder } from './harness'
import { card_names, choose_warehouse, fill, resize, screenshots, sign_in_to_sale_screen } from './sale_screen'

const MAIN_WAREHOUSE = 'المستودع الرئيسي'
const SIZES: Array<[number, number]> = [
  [800, 600],
  [1280, 800],
]

// A 2 × 2 PNG, small enough to compare byte for byte.
const PICTURE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
)

async function dialog_gone(app: App, css: string): Promise<void> {
  await app.wait_until(
    async () => ((await app.execute<boolean>(`return !document.querySelector(arguments[0])`, css)) ? true : undefined),
    `${css} to close`,
  )
}

const focused = (app: App) => app.execute<string>('return document.activeElement?.id ?? ""')

// The right and left edge of each field of the product form.
function field_columns(app: App): Promise<Record<string, [number, number]>> {
  return app.execute<Record<string, [number, number]>>(`
    const ids = ['product-image', 'product-name', 'product-code', 'product-category', 'product-unit',
      'product-price', 'product-cost', 'product-stock', 'product-alert', 'product-details'];
    return Object.fromEntries(ids.map((id) => {
      const r = document.getElementById(id).closest('.field').getBoundingClientRect();
      return [id, [Math.round(r.right), Math.round(r.left)]];
    }));`)
}

async function choose_option(app: App, css: string, label: string): Promise<void> {
  await app.run(
    `const select = document.querySelector(args[0]);
     const option = Array.from(select.options).find((o) => o.textContent.trim() === args[1]);
     if (!option) throw new Error('no option ' + args[1]);
     select.value = option.value;
     select.dispatchEvent(new Event('change'));`,
    css,
    label,
  )
}

describe('the catalogue dialogs against the demo back office', () => {
  let display: Display
  let office: DemoBackOffice | undefined
  let app: App | undefined
  let files = ''

  beforeAll(async () => {
    display = await Display.start()
    office = await DemoBackOffice.start()
    files = mkdtempSync(join(tmpdir(), 'velmora-pictures-'))
    app = await App.launch(display)
    await sign_in_to_sale_screen(app)
    await app.modules_ready()
  })

  afterAll(async () => {
    await app?.close()
    await office?.stop()
    await display?.stop()
    if (files) remove_folder(files)
  })

  it('creates a unit, then a product with its picture, shows it under its category, and the picture comes back unchanged', async () => {
    const a = app!
    await a.wait_until(
      async () => ((await a.execute<number>(`return document.querySelector('#pos-warehouse').options.length`)) > 1 ? true : undefined),
      'the warehouse list',
    )
    await choose_warehouse(a, MAIN_WAREHOUSE)
    await a.wait_until(async () => ((await card_names(a)).length > 0 ? true : undefined), 'the warehouse products')
    await a.click(await a.find('.add-product-button'))
    await a.wait_for_element('.product-dialog')
    expect(await a.execute<string>('return document.activeElement.id')).toBe('product-name')
    await screenshots(a, 'catalogue-product-dialog', SIZES)

    // The new-unit box opens in a row of its own: no field changes column.
    const closed = await field_columns(a)
    await a.click(await a.find('.unit-toggle'))
    await a.wait_for_element('.unit-box')
    expect(await field_columns(a)).toEqual(closed)
    await resize(a, 1280, 800)
    const open_wide = await field_columns(a)
    await a.click(await a.find('.unit-toggle'))
    await dialog_gone(a, '.unit-box')
    expect(await field_columns(a)).toEqual(open_wide)
    await resize(a, 800, 600)

    // A code already used is refused by the back office; the box keeps what was typed.
    await a.click(await a.find('.unit-toggle'))
    await fill(a, '#unit-name', 'علبة كبيرة')
    await fill(a, '#unit-code', 'pcs')
    await a.click(await a.find('.unit-save'))
    await a.wait_for_element('.unit-error', 'رمز الوحدة مستخدم مسبقاً')
    expect(await a.execute<string>(`return getComputedStyle(document.querySelector('.unit-error')).whiteSpace`)).toBe('pre-line')
    await screenshots(a, 'catalogue-unit-box', SIZES)

    await fill(a, '#unit-code', 'BIG')
    await a.click(await a.find('.unit-save'))
    await dialog_gone(a, '.unit-box')
    const unit = await a.execute<{ value: string; label: string }>(
      `const select = document.querySelector('#product-unit');
       return { value: select.value, label: select.selectedOptions[0].textContent.trim() };`,
    )
    expect(unit.label).toBe('علبة كبيرة')

    // The picture field speaks the dialog's language and names the file chosen.
    expect(await a.text(await a.find('.image-button'))).toBe('اختر صورة')
    expect(await a.text(await a.find('.image-name'))).toBe('لم يتم اختيار صورة')
    const picture = join(files, 'date-cake.png')
    writeFileSync(picture, PICTURE)
    await a.type(await a.find('#product-image'), picture)
    await a.wait_for_element('.image-name', 'date-cake.png')
    await screenshots(a, 'catalogue-product-picture', SIZES)
    await fill(a, '#product-name', 'كعك التمر')
    await choose_option(a, '#product-category', 'مخبوزات')
    await fill(a, '#product-price', '7.25')
    await fill(a, '#product-stock', '9')
    // A barcode scanner ends with Enter: that must not save the product.
    await fill(a, '#product-code', '6281999000017\uE007')
    await new Promise((done) => setTimeout(done, 300))
    expect(await a.execute<boolean>(`return !!document.querySelector('.product-dialog')`)).toBe(true)

    await a.click(await a.find('.product-dialog .save-button'))
    await dialog_gone(a, '.product-dialog')
    expect(await focused(a)).toBe('pos-search')
    expect(await a.text(await a.wait_for_element('.success-toast'))).toBe('تم إضافة المنتج كعك التمر')
    expect(await a.text(await a.find('.chip.active'))).toBe('مخبوزات')
    expect(await card_names(a)).toContain('كعك التمر')

    const created = await a.run<{ image: string; code: string; unit_id: unknown; stock: number | null }>(
      `const products = await window.__velmora_test__.store.load_cached_products();
       const p = products.find((p) => p.name === 'كعك التمر');
       const entry = (p.warehouses || []).find((w) => Number(w.warehouse_id) === 1);
       return { image: p.image, code: String(p.code), unit_id: p.unit_id ?? p.unit?.id ?? null, stock: entry ? Number(entry.qty) : null };`,
    )
    expect(created.code).toBe('6281999000017')
    expect(created.stock).toBe(9)
    const served = await fetch(`http://127.0.0.1:${DEMO_PORT}/images/product/small/${created.image}`)
    expect(served.status).toBe(200)
    expect(served.headers.get('content-type')).toBe('image/png')
    expect(Buffer.from(await served.arrayBuffer()).equals(PICTURE)).toBe(true)
  })

  it('creates a customer from the payment dialog, sells to it, and the back office books the sale to it', async () => {
    const a = app!
    await a.run(
      `const card = Array.from(document.querySelectorAll('.product-card'))
         .find((c) => c.querySelector('.card-name')?.textContent.trim() === 'كعك التمر');
       if (!card) throw new Error('no card');
       card.click();`,
    )
    await a.click(await a.find('.checkout-button'))
    await a.wait_for_element('.payment-dialog')
    await a.click(await a.find('.payment-dialog .add-customer'))
    await a.wait_for_element('.customer-dialog')
    expect(await focused(a)).toBe('customer-name')
    // The new-customer dialog lies over the payment dialog it came from.
    const on_top = await a.execute<boolean>(
      `const panel = document.querySelector('.customer-dialog [role="dialog"]').getBoundingClientRect();
       const hit = document.elementFromPoint(panel.left + panel.width / 2, panel.top + 20);
       return !!hit && !!hit.closest('.customer-dialog');`,
    )
    expect(on_top).toBe(true)
    await screenshots(a, 'catalogue-customer-dialog', SIZES)

    // Escape closes neither dialog.
    await a.type(await a.find('#customer-name'), '\uE00C')
    await new Promise((done) => setTimeout(done, 300))
    expect(await a.execute<boolean>(`return !!document.querySelector('.customer-dialog') && !!document.querySelector('.payment-dialog')`)).toBe(true)

    await fill(a, '#customer-name', 'سارة القحطاني')
    await fill(a, '#customer-phone', '0509876543')
    await a.click(await a.find('.customer-dialog .save-button'))
    await dialog_gone(a, '.customer-dialog')
    const chosen = await a.execute<{ id: string; label: string; open: boolean }>(
      `const select = document.querySelector('#pay-customer');
       return { id: select.value, label: select.selectedOptions[0].textContent.trim(), open: !!document.querySelector('.payment-dialog') };`,
    )
    expect(chosen).toMatchObject({ label: 'سارة القحطاني', open: true })
    // Back in the payment dialog it came from, in its paid amount.
    expect(await focused(a)).toBe('pay-amount')

    await a.click(await a.find('.confirm-button'))
    await a.wait_for_element('.success-toast', 'تم حفظ البيع بنجاح')
    expect(await focused(a)).toBe('pos-search')
    // The page answers null until the run has booked the sale.
    const booked = await a.wait_until(
      async () =>
        (await a.run<{ customer_id: number; customer: string | null } | null>(
          `const t = window.__velmora_test__;
           const session = await t.store.get_auth_session();
           const sale = await t.sync.get_last_synced_sale(String(session.tenant_id), session.domain);
           if (!sale) return null;
           const receipt = await t.api.fetch_sale_receipt(session.token, session.domain, sale.server_id);
           return { customer_id: JSON.parse(sale.payload).customer_id, customer: receipt.data.customer?.name ?? null };`,
        )) ?? undefined,
      'the sale booked by the back office',
    )
    expect(booked).toEqual({ customer_id: Number(chosen.id), customer: 'سارة القحطاني' })
  })
})

// xdotool drives the window as a cashier's mouse and keyboard would; WebDriver
// cannot, since a window under automation never shows the chooser.
function xdotool(display: Display, ...args: string[]): Promise<string> {
  return new Promise((done, fail) => {
    execFile('xdotool', args, { env: { ...process.env, DISPLAY: display.name } }, (error, stdout) =>
      error && !(args[0] === 'search' && error.code === 1) ? fail(error) : done(stdout.trim()),
    )
  })
}

function xdotool_available(): boolean {
  return spawnSync('xdotool', ['--version']).status === 0
}

interface Point {
  x: number
  y: number
}

// The single-warehouse store, so the product button is on as soon as the screen is.
const CORNER = { domain: 'Corner.Velmora.Test', user: 'owner', password: 'corner5678' }

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

describe.skipIf(!xdotool_available())('the picture field in a window under no automation', () => {
  let display: Display
  let office: DemoBackOffice | undefined
  let config_home = ''
  let files = ''
  let program: ReturnType<typeof spawn> | undefined

  beforeAll(async () => {
    display = await Display.start()
    office = await DemoBackOffice.start()
    files = mkdtempSync(join(tmpdir(), 'velmora-pictures-'))
  })

  afterAll(async () => {
    if (program && program.exitCode === null) {
      const gone = new Promise((done) => program!.once('exit', done))
      program.kill('SIGTERM')
      await gone
    }
    await office?.stop()
    await display?.stop()
    if (config_home) remove_folder(config_home)
    if (files) remove_folder(files)
  })

  async function corner_products(): Promise<Array<{ id: number; image?: string | null }>> {
    const base = `http://127.0.0.1:${DEMO_PORT}/api`
    const login = await fetch(`${base}/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ domain: CORNER.domain, username: CORNER.user, password: CORNER.password }),
    })
    const token = ((await login.json()) as { data: { token: string } }).data.token
    const listed = await fetch(`${base}/pos/products`, {
      headers: { Accept: 'application/json', Authorization: `Bearer ${token}`, 'X-Tenant-Domain': CORNER.domain },
    })
    return ((await listed.json()) as { data: Array<{ id: number; image?: string | null }> }).data
  }

  it('opens GTK’s file chooser, and the file chosen there is the picture the back office stores', async () => {
    const known = new Set((await corner_products()).map((p) => p.id))
    // Sign in once under automation and note where the controls sit.
    const setup = await App.launch(display)
    config_home = setup.config_home
    await sign_in_to_sale_screen(setup, CORNER.domain, CORNER.user, CORNER.password)
    await setup.set_window_size(800, 600)
    await setup.wait_until(
      async () => ((await setup.execute<boolean>(`return !document.querySelector('.add-product-button').disabled`)) ? true : undefined),
      'the product button',
    )
    const centre = (css: string) =>
      setup.execute<Point>(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        css,
      )
    const button = await centre('.add-product-button')
    await setup.click(await setup.find('.add-product-button'))
    await setup.wait_for_element('.product-dialog')
    const spots = {
      picture: await centre('#product-image'),
      name: await centre('#product-name'),
      price: await centre('#product-price'),
      save: await centre('.product-dialog .save-button'),
    }
    await setup.close({ keep_config: true })

    // The chooser opens in the program's working folder (a GTK setting of
    // this test's own), where the picture is the only file.
    const picture = join(files, 'chosen.png')
    writeFileSync(picture, PICTURE)
    mkdirSync(join(config_home, 'glib-2.0', 'settings'), { recursive: true })
    writeFileSync(join(config_home, 'glib-2.0', 'settings', 'keyfile'), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
    program = spawn(PROGRAM, [], {
      cwd: files,
      env: {
        ...process.env,
        DISPLAY: display.name,
        XDG_CONFIG_HOME: config_home,
        XDG_DATA_HOME: join(config_home, 'data'),
        XDG_CACHE_HOME: join(config_home, 'cache'),
        GDK_BACKEND: 'x11',
        GSETTINGS_BACKEND: 'keyfile',
        MESA_SHADER_CACHE_DISABLE: 'true',
      },
      stdio: 'ignore',
    })
    const find_window = (name: string) => xdotool(display, 'search', '--onlyvisible', '--name', name)
    let main = ''
    for (let tries = 0; main === '' && tries < 100; tries++) {
      main = (await find_window('^VELMORA POS$')).split('\n')[0] ?? ''
      if (main === '') await sleep(100)
    }
    expect(main).not.toBe('')
    const click = (at: Point) => xdotool(display, 'mousemove', '--window', main, String(at.x), String(at.y), 'click', '1')

    // The page loads its session and lists first; until then a click finds
    // nothing to open. Each attempt waits long enough that a chooser on its
    // way is never asked for twice.
    let chooser = ''
    await sleep(1500)
    for (let tries = 0; chooser === '' && tries < 6; tries++) {
      await click(button)
      await sleep(600)
      await click(spots.picture)
      for (let wait = 0; chooser === '' && wait < 25; wait++) {
        await sleep(200)
        chooser = (await find_window('^Select File$')).split('\n')[0] ?? ''
      }
    }
    expect(chooser).not.toBe('')

    // With no window manager the keys go to the window under the pointer.
    await xdotool(display, 'mousemove', '--window', chooser, '20', '20')
    await sleep(800)
    await xdotool(display, 'key', 'Down')
    await sleep(300)
    await xdotool(display, 'key', 'Return')
    for (let wait = 0; wait < 25 && (await find_window('^Select File$')) !== ''; wait++) await sleep(200)
    await sleep(500)
    expect(await find_window('^Select File$')).toBe('')

    // The view takes keys one at a time and a click can overtake them, so
    // each field gets its keys before the next click. Only keys of the plain
    // keymap: the name does not matter, and a dropped digit still leaves a price.
    const type_into = async (at: Point, text: string) => {
      await click(at)
      await sleep(300)
      await xdotool(display, 'type', '--delay', '30', text)
      await sleep(1500)
    }
    await type_into(spots.name, 'chooser tea')
    await type_into(spots.price, '45')
    await click(spots.save)

    // The back office now holds one more product, with the chosen file as its picture.
    let image: string | null | undefined
    for (let wait = 0; image === undefined && wait < 50; wait++) {
      const added = (await corner_products()).filter((p) => !known.has(p.id))
      if (added.length > 0) image = added[0].image ?? null
      else await sleep(200)
    }
    expect(image).toBeTruthy()
    const served = await fetch(`http://127.0.0.1:${DEMO_PORT}/images/product/small/${image}`)
    expect(Buffer.from(await served.arrayBuffer()).equals(PICTURE)).toBe(true)
  })
})
