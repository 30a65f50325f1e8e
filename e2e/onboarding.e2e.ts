// A new cashier onboards the demo store and signs in, in the real program
// against the demo back office; screenshots of both screens are kept as artifacts.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { statSync } from 'node:fs'
import { join } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { App, DemoBackOffice, Display } from './harness'

// The demo back office's seeded store and user.
const DEMO_DOMAIN = 'demo.velmora.test'
const DEMO_USER = 'cashier'
const DEMO_PASSWORD = 'demo1234'

const SIZES: Array<[number, number]> = [
  [800, 600],
  [1280, 800],
]

async function screenshots(app: App, name: string): Promise<void> {
  for (const [width, height] of SIZES) {
    await app.set_window_size(width, height)
    await app.wait_until(
      async () => ((await app.execute<number>('return window.innerWidth')) === width ? true : undefined),
      `a ${width} px wide window`,
    )
    // Two frames, so the resized page has been painted.
    await app.run('await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))')
    await app.screenshot(`onboarding-${name}-${width}x${height}`)
  }
  await app.set_window_size(800, 600)
}

async function fill(app: App, css: string, text: string): Promise<void> {
  const field = await app.wait_for_element(css)
  await app.clear(field)
  await app.type(field, text)
}

const route = (app: App) => app.execute<string>('return window.location.hash')

describe('store onboarding and login', () => {
  let display: Display
  let office: DemoBackOffice | undefined
  let app: App | undefined

  beforeAll(async () => {
    display = await Display.start()
  })

  afterEach(async () => {
    await app?.close()
    app = undefined
    await office?.stop()
    office = undefined
  })

  afterAll(async () => {
    await display?.stop()
  })

  it('a new cashier resolves the store, is refused a wrong password and signs in to the sale route', async () => {
    office = await DemoBackOffice.start()
    app = await App.launch(display)

    await app.wait_for_element('#store-domain')
    expect(await route(app)).toBe('#/tenant')
    await screenshots(app, 'store')

    await fill(app, '#store-domain', '  DEMO.Velmora.TEST  ')
    await app.click(await app.find('button.main-button'))
    await app.wait_for_element('.message.success', 'تم التعرف على المتجر بنجاح')

    // The login screen names the store as the back office spells it.
    await app.wait_for_element('.store-domain', DEMO_DOMAIN)
    expect(await app.text(await app.find('.store-domain'))).toBe(DEMO_DOMAIN)
    expect(await route(app)).toBe('#/login')
    await screenshots(app, 'login')

    await fill(app, '#login-user', DEMO_USER)
    await fill(app, '#login-password', `${DEMO_PASSWORD}-wrong`)
    await app.click(await app.find('button[type="submit"]'))
    await app.wait_for_element('[role="alert"]', 'اسم المستخدم أو كلمة المرور غير صحيحة')
    await screenshots(app, 'login-refused')

    await fill(app, '#login-password', DEMO_PASSWORD)
    await app.click(await app.find('button[type="submit"]'))
    await app.wait_until(async () => ((await route(app!)) === '#/pos' ? true : undefined), 'the sale route')

    // The stored session holds the token sealed with the private key file, never in clear.
    const folder = join(app.config_home, 'com.velmora.pos')
    expect(statSync(join(folder, 'token.key')).mode & 0o777).toBe(0o600)
    // The ledger and the cached customers are the user's alone.
    expect(statSync(folder).mode & 0o777).toBe(0o700)
    for (const file of ['velmora_pos.db', 'velmora_pos.db-wal', 'velmora_pos.db-shm']) {
      expect(statSync(join(folder, file)).mode & 0o777, file).toBe(0o600)
    }
    const db = new BetterSqlite3(join(folder, 'velmora_pos.db'), { readonly: true })
    try {
      const rows = db.prepare('SELECT token, domain FROM auth_session').all() as Array<{ token: string; domain: string }>
      expect(rows).toHaveLength(1)
      expect(rows[0].domain).toBe(DEMO_DOMAIN)
      // Sealed with the key file (no keyring answers here), and the text says so.
      expect(rows[0].token.startsWith('v2:key-file:')).toBe(true)
      const logs = app.logs.join('')
      const token = await app.run<string>(`return (await window.__velmora_test__.store.get_auth_session())?.token ?? ''`)
      expect(token.length).toBeGreaterThan(10)
      expect(rows[0].token).not.toContain(token)
      expect(logs).not.toContain(token)
    } finally {
      db.close()
    }
  })

  it('with the back office stopped the store screen cannot reach the server', async () => {
    app = await App.launch(display)
    await fill(app, '#store-domain', DEMO_DOMAIN)
    await app.click(await app.wait_for_element('button.main-button'))
    await app.wait_for_element('.message.error', 'تعذر الاتصال بالخادم')
    await screenshots(app, 'store-unreachable')
    expect(await route(app)).toBe('#/tenant')
  })
})
