// Records exchanged with the back office. Answers are read loosely: numbers
// may arrive as numeric text, and keys the readers do not know are carried
// along untouched.

export type Numeric = number | string

// Every answer of the back office.
export interface ApiEnvelope<T = unknown> {
  success?: boolean | null
  message?: string | null
  data?: T
  // Validation failures: field name to its texts (read by create_unit only).
  errors?: Record<string, string[] | string> | null
  [key: string]: unknown
}

// One entry of a product's stock list.
export interface ProductWarehouseStock {
  warehouse_id?: Numeric
  id?: Numeric
  qty?: Numeric | null
  quantity?: Numeric | null
  stock?: Numeric | null
  [key: string]: unknown
}

export interface Product {
  id: Numeric
  name?: string | null
  title?: string | null
  // Codes may arrive as numbers.
  code?: Numeric | null
  product_code?: string | null
  barcode?: Numeric | null
  product_barcode?: string | null
  price?: Numeric | null
  sale_price?: Numeric | null
  net_unit_price?: Numeric | null
  category_id?: Numeric | null
  category?: { id?: Numeric | null; [key: string]: unknown } | null
  // Image file names separated by commas.
  image?: string | null
  warehouses?: ProductWarehouseStock[] | null
  sale_unit?: string | null
  product_batch_id?: unknown
  imei_number?: string | null
  [key: string]: unknown
}

export interface Category {
  id: Numeric
  name?: string | null
  title?: string | null
  // 1 means active; absent counts as 1.
  is_active?: Numeric | boolean | null
  [key: string]: unknown
}

export interface Warehouse {
  id: Numeric
  name?: string | null
  [key: string]: unknown
}

export interface Customer {
  id: Numeric
  name?: string | null
  company_name?: string | null
  phone_number?: string | null
  phone?: string | null
  email?: string | null
  [key: string]: unknown
}

export interface Unit {
  id: Numeric
  unit_name?: string | null
  unit_code?: string | null
  name?: string | null
  [key: string]: unknown
}

export interface GiftCard {
  id: Numeric
  card_no: string
  amount: Numeric
  expense: Numeric
  available_balance: Numeric
  [key: string]: unknown
}

export interface CustomerBalance {
  available?: Numeric | null
  [key: string]: unknown
}

// `data` of resolve_tenant.
export interface TenantResolution {
  tenant_id: Numeric
  domain: string
  [key: string]: unknown
}

export interface LoginUser {
  id: number
  name: string
  email?: string | null
  [key: string]: unknown
}

export interface LoginTenant {
  id: Numeric
  domain: string
  [key: string]: unknown
}

// `data` of login_user.
export interface LoginResult {
  token: string
  user: LoginUser
  tenant: LoginTenant
  [key: string]: unknown
}

// `data` of create_sale: the new sale's back-office id.
export interface SaleCreated {
  id?: Numeric | null
  sale_id?: Numeric | null
  sale?: { id?: Numeric | null; [key: string]: unknown } | null
  [key: string]: unknown
}

// Request records.

export interface NewProduct {
  name: string
  code?: string | null
  category_id: number
  unit_id: number
  warehouse_id: number
  price: number
  cost?: number | null
  stock?: number | null
  alert_quantity?: number | null
  product_details?: string | null
  image?: File | null
}

export interface NewCustomer {
  name: string | null
  phone_number: string | null
  email: string | null
  tax_no: string | null
  address: string | null
}

export interface NewUnit {
  unit_name: string
  unit_code: string
}

// The sale as stored locally and posted to the back office, keys in this order.
export interface SalePayload {
  warehouse_id: number
  customer_id: number
  product_id: number[]
  qty: number[]
  net_unit_price: number[]
  discount: number[]
  tax_rate: number[]
  tax: number[]
  subtotal: number[]
  sale_unit: string[]
  product_code: string[]
  product_batch_id: unknown[]
  imei_number: string[]
  total_qty: number
  total_price: number
  grand_total: number
  paid_amount: number
  sale_status: number
  payment_status: number
  payment_mode: string
  payment_note: string
  gift_card_id: number | null
  gift_card_code: string | null
  local_sale_id?: string
  [key: string]: unknown
}

// The receipt record of one sale (`data` of fetch_sale_receipt).

export interface ReceiptCompany {
  name?: string | null
  vat_number?: string | null
  is_vat_registered?: unknown
  [key: string]: unknown
}

export interface ReceiptBiller {
  company_name?: string | null
  name?: string | null
  [key: string]: unknown
}

export interface ReceiptWarehouse {
  name?: string | null
  address?: string | null
  phone?: string | null
  [key: string]: unknown
}

export interface ReceiptSale {
  id?: Numeric | null
  reference_no?: string | null
  created_at?: string | null
  total_price?: Numeric | null
  total_discount?: Numeric | null
  total_tax?: Numeric | null
  order_tax?: Numeric | null
  shipping_cost?: Numeric | null
  grand_total?: Numeric | null
  paid_amount?: Numeric | null
  remaining_amount?: Numeric | null
  payment_mode?: string | null
  [key: string]: unknown
}

export interface ReceiptCustomer {
  name?: string | null
  company_name?: string | null
  phone_number?: string | null
  tax_no?: string | null
  [key: string]: unknown
}

export interface ReceiptItem {
  name?: string | null
  code?: string | null
  qty?: Numeric | null
  net_unit_price?: Numeric | null
  total?: Numeric | null
  tax?: Numeric | null
  tax_rate?: Numeric | null
  imei_number?: string | null
  [key: string]: unknown
}

export interface ReceiptPayment {
  paying_method?: string | null
  amount?: Numeric | null
  [key: string]: unknown
}

export interface ReceiptData {
  company?: ReceiptCompany | null
  biller?: ReceiptBiller | null
  warehouse?: ReceiptWarehouse | null
  sale?: ReceiptSale | null
  customer?: ReceiptCustomer | null
  items?: ReceiptItem[] | null
  payments?: ReceiptPayment[] | null
  currency?: string | null
  qr?: string | null
  [key: string]: unknown
}
