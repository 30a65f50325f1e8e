// The new-customer dialog, opened from the payment dialog: the form, its
// checks, the save through the back office and the new customer selected
// for the sale.
import { ref } from 'vue'
import { create_customer, type Customer } from '../../../api'
import { cache_customers } from '../../../store'
import { same_id } from '../../../values/loose'
import { failure_text } from '../../shared/failure'
import { screen_alive } from '../../shared/screen_alive'
import type { Catalogue } from '../catalogue/useCatalogue'
import { request_sender } from '../request_sender'
import type { PosSession } from '../usePosSession'
import { created_record, refusal_text, trimmed_or_null } from './records'
import { DIALOG_TEXTS } from './texts'

export interface CustomerForm {
  name: string
  phone_number: string
  email: string
  tax_no: string
  address: string
}

function empty_customer_form(): CustomerForm {
  return { name: '', phone_number: '', email: '', tax_no: '', address: '' }
}

export interface CustomerDialogInputs {
  session: Pick<PosSession, 'credentials'>
  // The list the new customer joins, and the sale's customer it becomes.
  customers: Pick<Catalogue, 'customer_list' | 'selected_customer_id'>
}

export function useCustomerDialog({ session, customers }: CustomerDialogInputs) {
  const alive = screen_alive()
  const customer_dialog_open = ref(false)
  const customer_saving = ref(false)
  const customer_error = ref('')
  const customer_form = ref<CustomerForm>(empty_customer_form())

  function reset_customer_form(): void {
    customer_form.value = empty_customer_form()
    customer_error.value = ''
  }

  function open_customer_dialog(): void {
    reset_customer_form()
    customer_dialog_open.value = true
  }

  // "×" and the backdrop: hide and empty.
  function close_customer_dialog(): void {
    if (customer_saving.value) return
    customer_dialog_open.value = false
    reset_customer_form()
  }

  // "إلغاء": hide only; the next opening empties the form.
  function hide_customer_dialog(): void {
    if (customer_saving.value) return
    customer_dialog_open.value = false
  }

  async function save_new_customer(): Promise<void> {
    if (customer_saving.value) return
    customer_error.value = ''
    const form = customer_form.value
    const name = form.name.trim()
    const { signed, refusal } = request_sender(
      session,
      name === '' ? DIALOG_TEXTS.customer_name_required : null,
      DIALOG_TEXTS.no_session,
    )
    if (signed === null) {
      customer_error.value = refusal
      return
    }
    customer_saving.value = true
    try {
      const answer = await create_customer(signed.token, signed.domain, {
        name,
        phone_number: trimmed_or_null(form.phone_number),
        email: trimmed_or_null(form.email),
        tax_no: trimmed_or_null(form.tax_no),
        address: trimmed_or_null(form.address),
      })
      const customer = created_record(answer) as Customer | null
      if (customer === null) throw new Error(refusal_text(answer, DIALOG_TEXTS.customer_failed))
      if (!alive()) return
      if (!customers.customer_list.value.some((c) => same_id(c.id, customer.id))) {
        customers.customer_list.value = [...customers.customer_list.value, customer]
      }
      // The back office holds the customer now: a failed cache write must not
      // invite a second press that would create it twice.
      try {
        await cache_customers(customers.customer_list.value)
      } catch (failure) {
        console.error('Customers cache write error:', failure)
      }
      if (!alive()) return
      customers.selected_customer_id.value = customer.id
      customer_dialog_open.value = false
      reset_customer_form()
      console.info('Customer created and selected:', { id: customer.id, name: customer.name })
    } catch (failure) {
      console.error('Create customer error:', failure)
      if (alive()) customer_error.value = failure_text(failure, DIALOG_TEXTS.customer_failed)
    } finally {
      customer_saving.value = false
    }
  }

  return {
    customer_dialog_open,
    customer_saving,
    customer_error,
    customer_form,
    open_customer_dialog,
    close_customer_dialog,
    hide_customer_dialog,
    reset_customer_form,
    save_new_customer,
  }
}

export type CustomerDialog = ReturnType<typeof useCustomerDialog>
