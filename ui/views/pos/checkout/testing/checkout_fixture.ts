// The sale screen with its checkout, mounted in a real memory router over a
// real SQLite ledger (the Node adapter) and a recording back office in the
// test process that answers by route.
import { defineComponent, h, nextTick } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { set_http_driver, type HttpRequest, type HttpResponse } from '../../../../platform/http'
import { set_invoke_transport } from '../../../../platform/invoke'
import { open_test_ledger, sign_in, type TestLedger } from '../../../../sync/testing/ledger_fixture'
import PosView from '../../../PosView.vue'
import type { PosScreenView } from '../../view'
import PaymentDialog from '../PaymentDialog.vue'
import type { CheckoutView } from '../useCheckout'

export const STORE = { tenant_id: '101', domain: 'demo.velmora.test' }
export const TOKEN = 'checkout-token'

export const WAREHOUSES = [
  { id: 1, name: 'المستودع الرئيسي' },
  { id: 2, name: 'مستودع جدة' },
]

export const PRODUCTS = [
  { id: 21, name: 'قهوة', code: 'C-1', price: 10, sale_unit: 'kg', product_batch_id: 7, imei_number: '356', warehouses: [{ warehouse_id: 1, qty: 5 }] },
  { id: 22, title: 'شاي', price: '5.50', sale_unit: '', warehouses: [{ warehouse_id: 1, qty: 10 }] },
  { id: 23, name: 'خبز', code: 'B-1', price: 1.1, warehouses: [{ warehouse_id: 1, qty: 60 }, { warehouse_id: 2, qty: 3 }] },
]

export const CUSTOMERS = [{ id: 1, name: 'عميل نقدي' }, { id: '2', company_name: 'شركة الأفق' }, { id: 3 }]

// What the back office does with one request: an answer, or the HTTP
// service's own failure when the exchange cannot be made.
export type Outcome = { status?: number; answer: unknown } | { network: true }
type Handler = (request: HttpRequest) => Outcome | Promise<Outcome>

export interface Office {
  requests: HttpRequest[]
  // Answers this route ("GET /pos/products", "POST /pos/sales", ...) from now on.
  on(route: string, outcome: Outcome | Handler): Office
  calls(route: string): HttpRequest[]
  // Back to the default answers, with no request recorded.
  reset(): void
}

// "/pos/customers/2/balance" and "/pos/sales/5/receipt" are routed without their id.
function route_of(request: HttpRequest): string {
  const path = request.url
    .replace(/^https?:\/\/[^/]+/, '')
    .replace(/^\/api/, '')
    .replace(/^\/pos\/customers\/[^/]+\/balance$/, '/pos/customers/balance')
    .replace(/^\/pos\/sales\/[^/]+\/receipt$/, '/pos/sales/receipt')
  return `${request.method} ${path}`
}

function listed(data: unknown): Outcome {
  return { answer: { success: true, data } }
}

function office_defaults(): Map<string, Handler> {
  return new Map<string, Handler>([
    ['GET /pos/products', () => listed(PRODUCTS)],
    ['GET /pos/categories', () => listed([])],
    ['GET /pos/customers', () => listed(CUSTOMERS)],
    ['GET /pos/warehouses', () => listed(WAREHOUSES)],
    ['POST /pos/sales', () => ({ answer: { success: true, data: { id: 500 } } })],
  ])
}

export interface CheckoutTest {
  ledger: TestLedger
  office: Office
}

export async function open_checkout_test(): Promise<CheckoutTest> {
  const ledger = await open_test_ledger()
  const requests: HttpRequest[] = []
  let handlers = office_defaults()
  const office: Office = {
    requests,
    on(route, outcome) {
      handlers.set(route, typeof outcome === 'function' ? outcome : () => outcome)
      return office
    },
    calls: (route) => requests.filter((request) => route_of(request) === route),
    reset() {
      handlers = office_defaults()
      requests.length = 0
    },
  }
  set_http_driver(async (request) => {
    requests.push(request)
    const handler = handlers.get(route_of(request))
    const outcome = handler ? await handler(request) : { status: 404, answer: { success: false, message: 'Not found' } }
    if ('network' in outcome) throw `error sending request for url (${request.url})`
    const text = typeof outcome.answer === 'string' ? outcome.answer : JSON.stringify(outcome.answer)
    const response: HttpResponse = {
      status: outcome.status ?? 200,
      statusText: '',
      url: request.url,
      headers: [],
      body: new TextEncoder().encode(text),
    }
    return response
  })
  set_invoke_transport(async () => 'null')
  return { ledger, office }
}

export function close_checkout_test(test: CheckoutTest): void {
  set_http_driver(null)
  set_invoke_transport(null)
  test.ledger.close()
}

// Empties the database, restores the office's answers and signs the cashier in.
export async function reset_checkout_test(test: CheckoutTest): Promise<void> {
  for (const table of ['products', 'categories', 'customers', 'warehouses', 'app_settings']) {
    test.ledger.raw().prepare(`DELETE FROM ${table}`).run()
  }
  test.ledger.clear()
  test.office.reset()
  await sign_in(STORE, TOKEN)
}

export interface MountedCheckout {
  wrapper: VueWrapper
  router: Router
  screen: PosScreenView
  checkout: CheckoutView
}

export async function mount_checkout(): Promise<MountedCheckout> {
  const Blank = defineComponent({ render: () => h('div') })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Blank },
      { path: '/tenant', component: Blank },
      { path: '/login', component: Blank },
      { path: '/pos', component: PosView },
    ],
  })
  await router.push('/pos')
  await router.isReady()
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    global: { plugins: [router] },
    attachTo: document.body,
  })
  const dialog = wrapper.findComponent(PaymentDialog)
  const screen = dialog.props('screen') as PosScreenView
  const checkout = dialog.props('checkout') as CheckoutView
  await settle()
  return { wrapper, router, screen, checkout }
}

// Lets every database call, request and render under way finish.
export async function settle(): Promise<void> {
  for (let round = 0; round < 6; round++) {
    await flushPromises()
    await new Promise((done) => setTimeout(done, 0))
  }
  await nextTick()
}

// A promise the test settles by hand, to look at the screen while it waits.
export function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}
