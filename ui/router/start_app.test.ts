// @vitest-environment jsdom
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, expect, it, vi } from 'vitest'
import type { App } from 'vue'
import { set_sql_driver } from '../platform/sql'
import { node_sql_driver } from '../platform/testing/sql_node'
import { forget_database_handle } from '../store/database'
import { app_router } from './app_router'
import { start_app } from './start_app'

const folder = mkdtempSync(join(tmpdir(), 'velmora-start-'))
const driver = node_sql_driver(folder)

beforeAll(() => {
  document.body.innerHTML = '<div id="app"></div>'
})

afterAll(() => {
  // The page mounted by the second case goes before its database does.
  ;(document.querySelector('#app') as { __vue_app__?: App } | null)?.__vue_app__?.unmount()
  driver.close_all()
  set_sql_driver(null)
  forget_database_handle()
  rmSync(folder, { recursive: true, force: true })
})

it('mounts nothing when the database cannot be initialised', async () => {
  set_sql_driver({ ...driver, load: () => Promise.reject('unable to open database file') })
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  await start_app()
  expect(error).toHaveBeenCalledWith('SQLite initialization failed:', 'unable to open database file')
  expect(document.querySelector('#app')?.innerHTML).toBe('')
  error.mockRestore()
})

it('creates the schema, then mounts the store screen on a first start', async () => {
  set_sql_driver(driver)
  const info = vi.spyOn(console, 'info').mockImplementation(() => {})
  await start_app()
  expect(info.mock.calls.map((call) => call[0])).toEqual(['SQLite database initialized', 'SQLite ready'])
  await app_router.isReady()
  expect(app_router.currentRoute.value.name).toBe('tenant')
  expect(window.location.hash).toBe('#/tenant')
  expect(document.querySelector('#app')?.children).toHaveLength(1)
  info.mockRestore()
})
