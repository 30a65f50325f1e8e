// A back office in the test process for the sale screen's tests: answers each
// route with the catalogue below or with what the test scripts for it, and
// records every request. The real client runs on top, so its texts are real.
import type { Product } from '../../../api'
import type { HttpDriver, HttpRequest, HttpResponse } from '../../../platform/http'

export type Outcome =
  | { status?: number; answer: unknown }
  // The HTTP service cannot make the exchange: its own bare text.
  | { network: true }

export type Route =
  | 'GET /pos/products'
  | 'GET /pos/categories'
  | 'GET /pos/customers'
  | 'GET /pos/warehouses'
  | 'GET /pos/units'
  | 'POST /pos/sales'
  | 'GET /pos/sales/receipt'
  | 'POST /pos/customers'
  | 'POST /pos/products'
  | 'POST /pos/units'
  | 'POST /pos/gift-cards/check'
  | 'GET /pos/customers/balance'

type Handler = (request: HttpRequest) => Outcome | Promise<Outcome>

export const WAREHOUSES = [
  { id: 1, name: 'المستودع الرئيسي' },
  { id: 2, name: 'مستودع جدة' },
]

export const CATEGORIES = [
  { id: 1, name: 'مشروبات', is_active: 1 },
  { id: 2, name: 'مخبوزات', is_active: 1 },
  { id: 3, title: 'حلويات' },
  { id: 4, name: 'موسمية', is_active: 0 },
  { id: 5, name: '  ', is_active: 1 },
  { id: 6, name: 'قرطاسية', is_active: '1' },
]

export const PRODUCTS: Product[] = [
  { id: 11, name: 'قهوة عربية', code: 'ab-1001', barcode: '6281000010012', price: 35, category_id: 1, image: 'coffee.png', warehouses: [{ warehouse_id: 1, qty: 3 }, { warehouse_id: 2, qty: 12 }] },
  { id: 12, name: 'Green Tea', code: 'GT-77', barcode: 6281000010029, price: '18.50', category: { id: 1 }, warehouses: [{ warehouse_id: 1, qty: 25 }] },
  { id: 13, title: 'خبز بر', code: 'BR-2001', price: 1.1, category_id: 2, image: ' , bread.png', warehouses: [{ id: '1', quantity: '60' }] },
  { id: 14, product_code: 'HIDDEN-1', price: 4, category_id: 4, warehouses: [{ warehouse_id: 1, stock: 5 }] },
  { id: 15, name: 'كعك', code: 'CK-3001', price: 12.75, category_id: 3, warehouses: [{ warehouse_id: 1, qty: 0 }, { warehouse_id: 2, qty: 4 }] },
  { id: 16, name: 'دفتر', code: 'NB-1', price: 9, category_id: 6, warehouses: [{ warehouse_id: 2, qty: 7 }] },
]

export const CUSTOMERS = [
  { id: 1, name: 'عميل نقدي' },
  { id: 2, name: 'أحمد الشهري' },
]

function listed(data: unknown): Outcome {
  return { answer: { success: true, data } }
}

// What the back office lists until a test answers otherwise.
export interface Catalogue {
  products: readonly Product[]
  categories: readonly unknown[]
  customers: readonly unknown[]
  warehouses: readonly unknown[]
}

export const CATALOGUE: Catalogue = { products: PRODUCTS, categories: CATEGORIES, customers: CUSTOMERS, warehouses: WAREHOUSES }

export interface PosBackoffice {
  driver: HttpDriver
  requests: HttpRequest[]
  // Answers this route from now on with the outcome (or the handler's).
  on(route: Route, outcome: Outcome | Handler): PosBackoffice
  // Requests made to a route.
  calls(route: Route): HttpRequest[]
  // Routes of the requests not answered yet, in the order they came.
  unanswered(): string[]
  // Back to the catalogue below, with no request recorded.
  reset(): void
}

// The request's path below the base URL (empty in page tests).
export function path_of(request: HttpRequest): string {
  return new URL(request.url, 'http://backoffice.test').pathname.replace(/^\/api/, '')
}

function route_of(request: HttpRequest): string {
  const path = path_of(request)
  const normalised = path
    .replace(/^\/pos\/sales\/[^/]+\/receipt$/, '/pos/sales/receipt')
    .replace(/^\/pos\/customers\/[^/]+\/balance$/, '/pos/customers/balance')
  return `${request.method} ${normalised}`
}

function respond(request: HttpRequest, outcome: Outcome): HttpResponse {
  if ('network' in outcome) throw `error sending request for url (${request.url})`
  const status = outcome.status ?? 200
  const text = typeof outcome.answer === 'string' ? outcome.answer : JSON.stringify(outcome.answer)
  return { status, statusText: '', url: request.url, headers: [], body: new TextEncoder().encode(text) }
}

export function pos_backoffice(catalogue: Catalogue = CATALOGUE): PosBackoffice {
  const requests: HttpRequest[] = []
  const defaults: Array<[string, Handler]> = [
    ['GET /pos/products', () => listed(catalogue.products)],
    ['GET /pos/categories', () => listed(catalogue.categories)],
    ['GET /pos/customers', () => listed(catalogue.customers)],
    ['GET /pos/warehouses', () => listed(catalogue.warehouses)],
    ['GET /pos/units', () => listed([])],
    ['POST /pos/sales', () => ({ answer: { success: true, data: { id: 500 } } })],
  ]
  const handlers = new Map<string, Handler>(defaults)
  const answering = new Set<HttpRequest>()
  const office: PosBackoffice = {
    requests,
    driver: async (request) => {
      requests.push(request)
      answering.add(request)
      try {
        const handler = handlers.get(route_of(request))
        const outcome = handler ? await handler(request) : { status: 404, answer: { success: false, message: 'Not found' } }
        return respond(request, outcome)
      } finally {
        answering.delete(request)
      }
    },
    on(route, outcome) {
      handlers.set(route, typeof outcome === 'function' ? outcome : () => outcome)
      return office
    },
    calls: (route) => requests.filter((request) => route_of(request) === route),
    unanswered: () => [...answering].map(route_of),
    reset() {
      requests.length = 0
      handlers.clear()
      for (const [route, handler] of defaults) handlers.set(route, handler)
    },
  }
  return office
}
