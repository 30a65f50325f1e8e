// The fourteen operations of the back office. Each is one exchange; the
// caller hands in the session's token and store domain after login.
import { product_form } from './form'
import { call_json, call_unit_creation, http_status_text, type Reading } from './request'
import type {
  ApiEnvelope,
  Category,
  Customer,
  CustomerBalance,
  GiftCard,
  LoginResult,
  NewCustomer,
  NewProduct,
  NewUnit,
  Product,
  ReceiptData,
  SaleCreated,
  SalePayload,
  TenantResolution,
  Unit,
  Warehouse,
} from './types'

// Ids are integers written in decimal; anything else is escaped so it cannot change the path.
function path_id(id: number | string): string {
  return encodeURIComponent(String(id))
}

function reading(tests_success: boolean, fallback: string | null, log_line?: string): Reading {
  return {
    tests_success,
    fallback: (status) => fallback ?? http_status_text(status),
    log_line,
  }
}

// The login answer as logged: `data` without its token.
export function login_answer_for_log(answer: ApiEnvelope): unknown {
  const data = answer.data
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return answer
  const { token: _token, ...rest } = data as Record<string, unknown>
  void _token
  return { ...answer, data: rest }
}

export function resolve_tenant(domain: string): Promise<ApiEnvelope<TenantResolution>> {
  return call_json(
    { method: 'POST', path: '/tenant/resolve', json: JSON.stringify({ domain: domain.trim() }) },
    reading(false, null),
  )
}

export function login_user(domain: string, username: string, password: string): Promise<ApiEnvelope<LoginResult>> {
  const body = { domain: domain.trim(), username: username.trim(), password }
  return call_json(
    { method: 'POST', path: '/login', json: JSON.stringify(body) },
    { ...reading(false, null, 'Login response:'), for_log: login_answer_for_log },
  )
}

export function fetch_products(token: string, domain: string): Promise<ApiEnvelope<Product[]>> {
  return call_json({ method: 'GET', path: '/pos/products', session: { token, domain } }, reading(false, null, 'Products response:'))
}

export function create_product(token: string, domain: string, product: NewProduct): Promise<ApiEnvelope<Product>> {
  return call_json(
    { method: 'POST', path: '/pos/products', session: { token, domain }, form: product_form(product) },
    reading(false, 'تعذر إضافة المنتج'),
  )
}

export function fetch_warehouses(token: string, domain: string): Promise<ApiEnvelope<Warehouse[]>> {
  return call_json({ method: 'GET', path: '/pos/warehouses', session: { token, domain } }, reading(true, null, 'Warehouses response:'))
}

export function fetch_categories(token: string, domain: string): Promise<ApiEnvelope<Category[]>> {
  return call_json({ method: 'GET', path: '/pos/categories', session: { token, domain } }, reading(true, null, 'Categories response:'))
}

export function fetch_units(token: string, domain: string): Promise<ApiEnvelope<Unit[]>> {
  return call_json(
    { method: 'GET', path: '/pos/units', session: { token, domain } },
    reading(true, 'تعذر تحميل الوحدات', 'Units response:'),
  )
}

export function create_unit(token: string, domain: string, unit: NewUnit): Promise<ApiEnvelope<Unit>> {
  const body = { unit_name: unit.unit_name, unit_code: unit.unit_code }
  return call_unit_creation({ method: 'POST', path: '/pos/units', session: { token, domain }, json: JSON.stringify(body) })
}

// The payload goes out exactly as handed in, `local_sale_id` included.
export function create_sale(
  token: string,
  domain: string,
  payload: SalePayload | Record<string, unknown>,
): Promise<ApiEnvelope<SaleCreated>> {
  return call_json(
    { method: 'POST', path: '/pos/sales', session: { token, domain }, json: JSON.stringify(payload) },
    reading(true, null, 'Create sale response:'),
  )
}

export function fetch_customers(token: string, domain: string): Promise<ApiEnvelope<Customer[]>> {
  return call_json(
    { method: 'GET', path: '/pos/customers', session: { token, domain } },
    reading(true, 'تعذر تحميل العملاء', 'Customers response:'),
  )
}

export function create_customer(token: string, domain: string, customer: NewCustomer): Promise<ApiEnvelope<Customer>> {
  const body = {
    name: customer.name ?? null,
    phone_number: customer.phone_number ?? null,
    email: customer.email ?? null,
    tax_no: customer.tax_no ?? null,
    address: customer.address ?? null,
  }
  return call_json(
    { method: 'POST', path: '/pos/customers', session: { token, domain }, json: JSON.stringify(body) },
    reading(true, 'تعذر إضافة العميل', 'Create customer response:'),
  )
}

export function fetch_customer_balance(
  token: string,
  domain: string,
  customer_id: number | string,
): Promise<ApiEnvelope<CustomerBalance>> {
  return call_json(
    { method: 'GET', path: `/pos/customers/${path_id(customer_id)}/balance`, session: { token, domain } },
    reading(true, 'تعذر التحقق من رصيد العميل'),
  )
}

export function check_gift_card(token: string, domain: string, card_no: string): Promise<ApiEnvelope<GiftCard>> {
  return call_json(
    { method: 'POST', path: '/pos/gift-cards/check', session: { token, domain }, json: JSON.stringify({ card_no }) },
    reading(true, 'تعذر التحقق من بطاقة الهدية', 'Gift card check response:'),
  )
}

export function fetch_sale_receipt(token: string, domain: string, sale_id: number | string): Promise<ApiEnvelope<ReceiptData>> {
  return call_json(
    { method: 'GET', path: `/pos/sales/${path_id(sale_id)}/receipt`, session: { token, domain } },
    reading(true, 'تعذر تحميل الإيصال', 'Receipt response:'),
  )
}
