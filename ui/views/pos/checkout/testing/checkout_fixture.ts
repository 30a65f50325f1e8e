// The sale screen with its checkout over the sale screen's own fixture, with
// a catalogue of its own.
import type { Product } from '../../../../api'
import { close_pos_test, mount_pos, open_pos_test, reset_pos_test, type MountedPos, type PosTest } from '../../testing/pos_fixture'
import PaymentDialog from '../PaymentDialog.vue'
import type { CheckoutView } from '../useCheckout'

export const WAREHOUSES = [
  { id: 1, name: 'المستودع الرئيسي' },
  { id: 2, name: 'مستودع جدة' },
]

export const PRODUCTS: Product[] = [
  { id: 21, name: 'قهوة', code: 'C-1', price: 10, sale_unit: 'kg', product_batch_id: 7, imei_number: '356', warehouses: [{ warehouse_id: 1, qty: 5 }] },
  { id: 22, title: 'شاي', price: '5.50', sale_unit: '', warehouses: [{ warehouse_id: 1, qty: 10 }] },
  { id: 23, name: 'خبز', code: 'B-1', price: 1.1, warehouses: [{ warehouse_id: 1, qty: 60 }, { warehouse_id: 2, qty: 3 }] },
]

export const CUSTOMERS = [{ id: 1, name: 'عميل نقدي' }, { id: '2', company_name: 'شركة الأفق' }, { id: 3 }]

export type CheckoutTest = PosTest

export const open_checkout_test = (): Promise<CheckoutTest> =>
  open_pos_test({ products: PRODUCTS, categories: [], customers: CUSTOMERS, warehouses: WAREHOUSES })
export const close_checkout_test = close_pos_test
export const reset_checkout_test = (test: CheckoutTest): Promise<void> => reset_pos_test(test)

export interface MountedCheckout extends MountedPos {
  checkout: CheckoutView
}

export async function mount_checkout(): Promise<MountedCheckout> {
  const mounted = await mount_pos()
  const checkout = mounted.wrapper.findComponent(PaymentDialog).props('checkout') as CheckoutView
  return { ...mounted, checkout }
}

export { deferred } from '../../../shared/testing/deferred'
export { settle, STORE, TOKEN, unmount_pos } from '../../testing/pos_fixture'
export type { Outcome } from '../../testing/pos_backoffice'
