// @vitest-environment jsdom
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { flushPromises } from '@vue/test-utils'
import { afterAll, afterEach, beforeEach, expect, it, vi, type MockInstance } from 'vitest'
import type { SqlDriver } from '../platform/sql'
import { node_sql_driver } from '../platform/testing/sql_node'

const folder = mkdtempSync(join(tmpdir(), 'velmora-start-'))
const driver = node_sql_driver(folder)
const CONFIG_FOLDER = '/home/cashier/.config/com.velmora.pos'

// Each case is a fresh page: its own modules, so its own database handle, router and screens.
async function fresh_page(sql: SqlDriver) {
  vi.resetModules()
  document.body.innerHTML = '<div id="app"></div>'
  window.location.hash = ''
  ;(await import('../platform/sql')).set_sql_driver(sql)
  const { start_app } = await import('./start_app')
  const { app_router } = await import('./app_router')
  return { start_app, app_router }
}

// A driver whose load refuses while `refusing` holds, as the shell does for a damaged file.
function driver_refusing_while(refusing: () => boolean): SqlDriver & { loads: number } {
  const counted = {
    ...driver,
    loads: 0,
    load(connection: string) {
      counted.loads++
      return refusing() ? Promise.reject('file is not a database') : driver.load(connection)
    },
  }
  return counted
}

const app = () => document.querySelector('#app') as HTMLElement
const retry_button = () => app().querySelector('button') as HTMLButtonElement

let error: MockInstance<typeof console.error>
let info: MockInstance<typeof console.info>
beforeEach(() => {
  window.__VELMORA_CONFIG_FOLDER__ = CONFIG_FOLDER
  error = vi.spyOn(console, 'error').mockImplementation(() => {})
  info = vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(async () => {
  // Unmounting the page's app also ends its router's history listening.
  ;(app() as (HTMLElement & { __vue_app__?: { unmount(): void } }) | null)?.__vue_app__?.unmount()
  await flushPromises()
  vi.restoreAllMocks()
  delete window.__VELMORA_CONFIG_FOLDER__
  document.body.innerHTML = ''
})
afterAll(() => {
  driver.close_all()
  rmSync(folder, { recursive: true, force: true })
})

it('says in the window that the local data could not be opened, and a retry that fails again keeps saying it', async () => {
  const sql = driver_refusing_while(() => true)
  const { start_app } = await fresh_page(sql)
  expect(await start_app()).toBe(false)
  expect(error).toHaveBeenCalledWith('SQLite initialization failed:', 'file is not a database')
  expect(app().querySelector('h1')?.textContent).toBe('تعذر فتح البيانات المحلية')
  expect(app().textContent).toContain('المبيعات التي لم تُرسل بعد محفوظة في الملف كما هو')
  const shown = app().querySelector('.folder') as HTMLElement
  expect(shown.textContent).toBe(CONFIG_FOLDER)
  expect(shown.getAttribute('dir')).toBe('ltr')
  expect(app().textContent).not.toContain('ما زال')

  retry_button().click()
  await flushPromises()
  expect(sql.loads).toBe(2)
  expect(error).toHaveBeenCalledTimes(2)
  expect(app().textContent).toContain('ما زال تعذر فتح البيانات المحلية.')
  expect(retry_button().disabled).toBe(false)
  expect(app().querySelectorAll('h1')).toHaveLength(1)
})

it('a retry that opens the database creates the schema and mounts the store screen in place of the failure', async () => {
  let refusing = true
  const { start_app, app_router } = await fresh_page(driver_refusing_while(() => refusing))
  await start_app()
  refusing = false
  retry_button().click()
  await flushPromises()
  await app_router.isReady()
  expect(info.mock.calls.map((call) => call[0])).toEqual(['SQLite database initialized', 'SQLite ready'])
  expect(app_router.currentRoute.value.name).toBe('tenant')
  expect(window.location.hash).toBe('#/tenant')
  expect(app().textContent).not.toContain('تعذر فتح البيانات المحلية')
  expect(app().children).toHaveLength(1)
})

it('creates the schema, then mounts the store screen on a first start', async () => {
  const { start_app, app_router } = await fresh_page(driver)
  expect(await start_app()).toBe(true)
  expect(info.mock.calls.map((call) => call[0])).toEqual(['SQLite database initialized', 'SQLite ready'])
  await app_router.isReady()
  expect(app_router.currentRoute.value.name).toBe('tenant')
  expect(window.location.hash).toBe('#/tenant')
  expect(app().children).toHaveLength(1)
})

it('a page without the folder still says what happened, without a folder line', async () => {
  delete window.__VELMORA_CONFIG_FOLDER__
  const { start_app } = await fresh_page(driver_refusing_while(() => true))
  await start_app()
  expect(app().querySelector('h1')?.textContent).toBe('تعذر فتح البيانات المحلية')
  expect(app().querySelector('.folder')).toBeNull()
})
