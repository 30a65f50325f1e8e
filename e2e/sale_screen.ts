// Steps shared by the end-to-end tests of the sale screen and its dialogs:
// onboarding the demo store and signing in through the real screens, and
// screenshots at given window sizes.
import type { App } from './harness'

export const DEMO_DOMAIN = 'demo.velmora.test'
export const DEMO_USER = 'cashier'
export const DEMO_PASSWORD = 'demo1234'

export const route = (app: App) => app.execute<string>('return window.location.hash')

export async function fill(app: App, css: string, text: string): Promise<void> {
  const field = await app.wait_for_element(css)
  await app.clear(field)
  await app.type(field, text)
}

// From a first start to the sale screen with its lists loaded.
export async function sign_in_to_sale_screen(app: App, domain = DEMO_DOMAIN, user = DEMO_USER, password = DEMO_PASSWORD): Promise<void> {
  await fill(app, '#store-domain', domain)
  await app.click(await app.find('button.main-button'))
  await fill(app, '#login-user', user)
  await fill(app, '#login-password', password)
  await app.click(await app.find('button[type="submit"]'))
  await app.wait_until(async () => ((await route(app)) === '#/pos' ? true : undefined), 'the sale route')
  await app.wait_for_element('.products-area')
}

export async function resize(app: App, width: number, height: number): Promise<void> {
  await app.set_window_size(width, height)
  await app.wait_until(
    async () => ((await app.execute<number>('return window.innerWidth')) === width ? true : undefined),
    `a ${width} px wide window`,
  )
  // Two frames, so the resized page has been painted.
  await app.run('await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))')
}

export async function screenshots(app: App, name: string, sizes: Array<[number, number]>): Promise<void> {
  for (const [width, height] of sizes) {
    await resize(app, width, height)
    await app.screenshot(`${name}-${width}x${height}`)
  }
  await resize(app, 800, 600)
}

// Chooses a warehouse in the products area's list by its name, once the list
// holds it: the warehouses come with the checkout data, which may arrive after
// the products.
export async function choose_warehouse(app: App, name: string): Promise<void> {
  await app.wait_until(
    async () =>
      (await app.execute<boolean>(
        `return Array.from(document.querySelectorAll('#pos-warehouse option')).some((o) => o.textContent.trim() === arguments[0])`,
        name,
      ))
        ? true
        : undefined,
    `the warehouse ${name}`,
  )
  await app.run(
    `const select = document.querySelector('#pos-warehouse');
     const option = Array.from(select.options).find((o) => o.textContent.trim() === args[0]);
     if (!option) throw new Error('no warehouse ' + args[0]);
     select.value = option.value;
     select.dispatchEvent(new Event('change'));`,
    name,
  )
}

export async function card_names(app: App): Promise<string[]> {
  return app.execute<string[]>(
    `return Array.from(document.querySelectorAll('.product-card .card-name')).map((n) => n.textContent.trim())`,
  )
}
