// The demo back office as seen from outside the program: a store's own
// sign-in, calls under /api, the stock of a product, what it holds of a sale,
// and its failure plan.
import { expect } from 'vitest'
import { DEMO_PORT } from './harness'
import { DEMO_DOMAIN, DEMO_PASSWORD, DEMO_USER } from './sale_screen'

const ORIGIN = `http://127.0.0.1:${DEMO_PORT}`
export const API = `${ORIGIN}/api`

export interface StoreLogin {
  domain: string
  user: string
  password: string
}

export const DEMO_STORE: StoreLogin = { domain: DEMO_DOMAIN, user: DEMO_USER, password: DEMO_PASSWORD }

export async function back_office_token(store: StoreLogin = DEMO_STORE): Promise<string> {
  const response = await fetch(`${API}/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ domain: store.domain, username: store.user, password: store.password }),
  })
  return ((await response.json()) as { data: { token: string } }).data.token
}

export async function back_office(
  method: string,
  path: string,
  body?: unknown,
  store: StoreLogin = DEMO_STORE,
): Promise<{ status: number; answer: any }> {
  const token = await back_office_token(store)
  const response = await fetch(`${API}${path}`, {
    method,
    headers: {
      Authorization: `Bearer ${token}`,
      'X-Tenant-Domain': store.domain,
      Accept: 'application/json',
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return { status: response.status, answer: await response.json() }
}

export async function stock_of(product_id: number, warehouse_id: number, store: StoreLogin = DEMO_STORE): Promise<number> {
  const { answer } = await back_office('GET', '/pos/products', undefined, store)
  const product = (answer.data as Array<{ id: number; warehouses: Array<{ warehouse_id: number; qty: number }> }>).find(
    (p) => p.id === product_id,
  )!
  return Number(product.warehouses.find((w) => w.warehouse_id === warehouse_id)!.qty)
}

export interface BookedSale {
  server_id: number | null
  payload: string
}

// The same local id again answers the same back-office id and changes nothing.
export async function expect_held_once(sale: BookedSale, store: StoreLogin = DEMO_STORE): Promise<void> {
  const again = await back_office('POST', '/pos/sales', JSON.parse(sale.payload), store)
  expect(again.answer).toMatchObject({ success: true, message: 'تم تسجيل هذا البيع مسبقاً', data: { id: sale.server_id } })
}

// Held once, and no sale was numbered after it.
export async function expect_booked_once(sale: BookedSale): Promise<void> {
  await expect_held_once(sale)
  const next = await back_office('GET', `/pos/sales/${Number(sale.server_id) + 1}/receipt`)
  expect(next.status).toBe(404)
}

// The failure plan for the next calls under /api (see the demo's README).
export async function fault_plan(plan: {
  mode: string
  count?: number
  path?: string
  delay_ms?: number
  message?: string
  status?: number
  location?: string
}): Promise<void> {
  const response = await fetch(`${ORIGIN}/__control`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(plan),
  })
  expect(response.status).toBe(200)
}

export async function current_plan(): Promise<{ mode: string; count: number | null }> {
  const answer = (await (await fetch(`${ORIGIN}/__control`)).json()) as { data: { mode: string; count: number | null } }
  return answer.data
}
