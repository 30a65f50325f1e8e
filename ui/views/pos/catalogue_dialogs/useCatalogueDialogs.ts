// The new-customer and new-product dialogs of the sale screen, with the
// Escape key held back while one of them is open.
import { onMounted, onUnmounted, type UnwrapNestedRefs } from 'vue'
import { useCustomerDialog, type CustomerDialog, type CustomerDialogInputs } from './useCustomerDialog'
import { useProductDialog, type ProductDialog, type ProductDialogInputs } from './useProductDialog'

export type CustomerDialogView = UnwrapNestedRefs<CustomerDialog>
export type ProductDialogView = UnwrapNestedRefs<ProductDialog>

export interface CatalogueDialogsInputs extends ProductDialogInputs {
  customers: CustomerDialogInputs['customers']
}

export function useCatalogueDialogs({ session, customers, catalogue, search, lines }: CatalogueDialogsInputs) {
  const customer = useCustomerDialog({ session, customers })
  const product = useProductDialog({ session, catalogue, search, lines })

  // Escape closes none of these dialogs, and while one covers the screen it
  // must not close the payment dialog hidden beneath it either.
  function hold_escape(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return
    if (customer.customer_dialog_open.value || product.product_dialog_open.value) event.stopImmediatePropagation()
  }
  onMounted(() => window.addEventListener('keydown', hold_escape, true))
  onUnmounted(() => window.removeEventListener('keydown', hold_escape, true))

  return { customer, product }
}
