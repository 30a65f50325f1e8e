import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createMemoryHistory, type Router } from 'vue-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { set_sql_driver, type SqlDriver } from '../platform/sql'
import { node_sql_driver, type NodeSqlDriver } from '../platform/testing/sql_node'
import { forget_database_handle } from '../store/database'
import { clear_auth_session, init_database, save_auth_session, save_tenant, set_token_protector } from '../store'
import { create_app_router } from './routes'

const test_protector = {
  protect: async (token: string) => `sealed:${token}`,
  unprotect: async (sealed: string) => {
    if (!sealed.startsWith('sealed:')) throw 'the protected token is not readable'
    return sealed.slice('sealed:'.length)
  },
}

let folder: string
let driver: NodeSqlDriver
let router: Router

async function sign_in(token: string, domain: string): Promise<void> {
  await save_auth_session({ token, user_id: 1, user_name: 'Cashier', tenant_id: '9', domain })
}

async function go(path: string): Promise<string> {
  await router.push(path)
  return router.currentRoute.value.path
}

beforeEach(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velmora-guard-'))
  driver = node_sql_driver(folder)
  set_sql_driver(driver)
  set_token_protector(test_protector)
  forget_database_handle()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  await init_database()
  router = create_app_router(createMemoryHistory())
})

afterEach(() => {
  vi.restoreAllMocks()
  driver.close_all()
  set_sql_driver(null)
  set_token_protector(null)
  forget_database_handle()
  rmSync(folder, { recursive: true, force: true })
})

type State = 'empty' | 'store' | 'signed_in' | 'signed_in_no_store' | 'empty_token' | 'empty_domain' | 'unreadable_token'

const SEED: Record<State, () => Promise<void>> = {
  empty: async () => {},
  store: () => save_tenant('9', 'shop.test'),
  signed_in: async () => {
    await save_tenant('9', 'shop.test')
    await sign_in('tok', 'shop.test')
  },
  signed_in_no_store: () => sign_in('tok', 'shop.test'),
  empty_token: async () => {
    await save_tenant('9', 'shop.test')
    await sign_in('', 'shop.test')
  },
  empty_domain: async () => {
    await save_tenant('9', 'shop.test')
    await sign_in('tok', '')
  },
  unreadable_token: async () => {
    await save_tenant('9', 'shop.test')
    await sign_in('tok', 'shop.test')
    driver.raw('sqlite:velmora_pos.db').prepare('UPDATE auth_session SET token = ?').run('v1:other-users-key')
  },
}

// [stored state, path asked for, path shown]
const CASES: Array<[State, string, string]> = [
  ['empty', '/', '/tenant'],
  ['store', '/', '/login'],
  ['signed_in', '/', '/pos'],
  ['signed_in_no_store', '/', '/pos'],
  ['empty_token', '/', '/login'],
  ['empty_domain', '/', '/login'],
  ['unreadable_token', '/', '/login'],
  ['empty', '/pos', '/tenant'],
  ['store', '/pos', '/login'],
  ['signed_in', '/pos', '/pos'],
  ['empty_token', '/pos', '/login'],
  ['signed_in', '/login', '/pos'],
  ['signed_in', '/tenant', '/pos'],
  ['signed_in_no_store', '/login', '/pos'],
  ['empty', '/login', '/tenant'],
  ['store', '/login', '/login'],
  ['empty', '/tenant', '/tenant'],
  ['store', '/tenant', '/tenant'],
  ['empty', '/nowhere', '/nowhere'],
  ['signed_in', '/nowhere', '/nowhere'],
]

describe('the route guard', () => {
  it.each(CASES)('with %s, %s leads to %s', async (state, path, shown) => {
    await SEED[state]()
    expect(await go(path)).toBe(shown)
  })

  it.each([
    ['/pos', '/tenant'],
    ['/', '/'],
    ['/tenant', '/tenant'],
    ['/login', '/login'],
  ])('when the database cannot be read, %s leads to %s', async (path, shown) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    driver.raw('sqlite:velmora_pos.db').exec('DROP TABLE tenant')
    expect(await go(path)).toBe(shown)
    expect(error).toHaveBeenCalledWith('Router SQLite guard error:', expect.stringContaining('no such table'))
  })

  it('reads afresh at every navigation', async () => {
    expect(await go('/')).toBe('/tenant')
    await save_tenant('9', 'shop.test')
    expect(await go('/')).toBe('/login')
    await sign_in('tok', 'shop.test')
    expect(await go('/tenant')).toBe('/pos')
    await clear_auth_session()
    expect(await go('/')).toBe('/login')
  })

  it('asks for the store and the session at the same time', async () => {
    let in_flight = 0
    let most = 0
    const watching: SqlDriver = {
      ...driver,
      select: async (connection, query, values) => {
        in_flight += 1
        most = Math.max(most, in_flight)
        try {
          return await driver.select(connection, query, values)
        } finally {
          in_flight -= 1
        }
      },
    }
    set_sql_driver(watching)
    await go('/tenant')
    expect(most).toBe(2)
  })
})
