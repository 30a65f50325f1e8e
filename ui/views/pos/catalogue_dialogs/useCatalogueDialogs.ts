// The new-customer and new-product dialogs of the sale screen, plugged into
// it during setup; the templates read the reactive forms returned here.
import { onMounted, onUnmounted, reactive, type UnwrapNestedRefs } from 'vue'
import type { PosScreen } from '../usePosScreen'
import { useCustomerDialog, type CustomerDialog } from './useCustomerDialog'
import { useProductDialog, type ProductDialog } from './useProductDialog'

export type CustomerDialogView = UnwrapNestedRefs<CustomerDialog>
export type ProductDialogView = UnwrapNestedRefs<ProductDialog>

export function useCatalogueDialogs(screen: PosScreen): { customer: CustomerDialogView; product: ProductDialogView } {
  const customer = useCustomerDialog(screen)
  const product = useProductDialog(screen)

  // Escape closes none of these dialogs, and while one covers the screen it
  // must not close the payment dialog hidden beneath it either.
  function hold_escape(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return
    if (customer.customer_dialog_open.value || product.product_dialog_open.value) event.stopImmediatePropagation()
  }
  onMounted(() => window.addEventListener('keydown', hold_escape, true))
  onUnmounted(() => window.removeEventListener('keydown', hold_escape, true))

  return { customer: reactive(customer), product: reactive(product) }
}
