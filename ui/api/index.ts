// The back-office client: fourteen operations, each one HTTP exchange.
export {
  resolve_tenant,
  login_user,
  fetch_products,
  create_product,
  fetch_warehouses,
  fetch_categories,
  fetch_units,
  create_unit,
  create_sale,
  fetch_customers,
  create_customer,
  fetch_customer_balance,
  check_gift_card,
  fetch_sale_receipt,
} from './operations'
export { AnswerError } from './request'
export type { Session } from './request'
export type * from './types'
