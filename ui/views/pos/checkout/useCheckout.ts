// The checkout of the sale screen: the payment dialog and its state (the
// mode, the paid amount, the note, the gift-card box), the deposit balance check
// and the sale written to the local ledger, after which the synchronisation
// run starts on its own with the screen's session.
//
// The dialog's busy rules follow `sale_saving` (set while the sale is being
// written), so a products reload never freezes it; a confirmation in progress,
// the balance request included, is guarded by its own flag.
import { computed, ref, type UnwrapNestedRefs } from 'vue'
import { fetch_customer_balance, type Customer, type SalePayload } from '../../../api'
import {
  has_line_from_other_warehouse,
  line_over_stock,
  product_display_name,
  sale_payload_of,
  shown_cents,
  shown_excess,
  type PaymentMode,
} from '../../../sale'
import { get_signed_in_store } from '../../../store'
import { create_local_sale, sync_pending_sales } from '../../../sync'
import { format_amount } from '../../../values/decimal'
import { as_record, filled_text, finite_or_zero, is_present } from '../../../values/loose'
import { failure_text } from '../../shared/failure'
import { screen_alive } from '../../shared/screen_alive'
import { screen_timers } from '../../shared/screen_timers'
import { forget_web_storage } from '../../shared/web_storage'
import type { Catalogue } from '../catalogue/useCatalogue'
import type { SaleLines } from '../sale_lines'
import type { Cart } from '../useCart'
import type { PosSession } from '../usePosSession'
import { useGiftCard } from './useGiftCard'

export const CHECKOUT_TEXTS = {
  cart_empty: 'السلة فارغة',
  open_no_warehouse: 'اختر المستودع أولاً',
  open_other_warehouse: 'السلة تحتوي منتجاً من مستودع مختلف',
  confirm_no_warehouse: 'اختر المستودع',
  confirm_other_warehouse: 'السلة تحتوي منتجات من مستودع مختلف',
  no_customer: 'يرجى اختيار العميل',
  stock_before: 'الكمية المطلوبة من ',
  stock_after: ' غير متوفرة',
  bad_amount: 'مبلغ الدفع غير صحيح',
  cash_short: 'مبلغ الدفع النقدي أقل من إجمالي الفاتورة',
  balance_unchecked: 'تعذر التحقق من رصيد العميل',
  balance_short: 'رصيد العميل غير كافٍ. الرصيد المتاح: ',
  riyal_suffix: ' ريال',
  balance_offline: 'لا يمكن استخدام رصيد العميل بدون اتصال بالإنترنت',
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  save_failed: 'تعذر حفظ البيع',
  saved: 'تم حفظ البيع بنجاح',
  unnamed_customer: 'عميل',
} as const

// How long the saved sale's toast stays.
const SAVED_TOAST_MS = 3000

// The cart kept in web storage by an earlier version, removed after each sale.
const STORED_CART_KEY = 'velmora_cart'

export function customer_label(customer: Customer): string {
  return filled_text(customer.name) ?? filled_text(customer.company_name) ?? CHECKOUT_TEXTS.unnamed_customer
}

// A refusal of the checks; its text goes to the dialog's error line.
class Refusal extends Error {}

export interface CheckoutInputs {
  session: Pick<PosSession, 'credentials'>
  catalogue: Pick<
    Catalogue,
    'customer_list' | 'warehouse_list' | 'selected_customer_id' | 'selected_warehouse_id' | 'current_warehouse' | 'load_checkout_data'
  >
  cart: Pick<Cart, 'cart_lines' | 'cart_total_qty' | 'cart_grand_total' | 'empty_cart'>
  lines: Pick<SaleLines, 'payment_error' | 'screen_success'>
}

export function useCheckout({ session, catalogue, cart, lines }: CheckoutInputs) {
  const alive = screen_alive()
  const payment_dialog_open = ref(false)
  const selected_payment_mode = ref<PaymentMode>('Cash')
  // As the paid field holds it: none when it is blank, NaN for a text that is no number.
  const entered_paid_amount = ref<number | null>(0)
  const entered_payment_note = ref('')
  const sale_saving = ref(false)
  const gift_card = useGiftCard({ session })
  const confirming = ref(false)
  let opening = false
  const later = screen_timers()
  const { cart_lines, cart_grand_total } = cart
  const { payment_error, screen_success } = lines
  const warehouse_id = catalogue.selected_warehouse_id

  // A blank field counts 0; a text that is no finite number ("1e400") is no
  // amount, and confirming refuses it.
  const paid_amount = computed(() => entered_paid_amount.value ?? 0)
  const change_due = computed(() => shown_excess(paid_amount.value, cart_grand_total.value))
  // An amount that is no number shows neither line.
  const amount_remaining = computed(() => shown_excess(cart_grand_total.value, paid_amount.value))

  function stock_refusal(): string | null {
    const short = line_over_stock(cart_lines.value, warehouse_id.value)
    return short ? CHECKOUT_TEXTS.stock_before + product_display_name(short) + CHECKOUT_TEXTS.stock_after : null
  }

  // The refusals of opening, in their order and wording.
  function opening_refusal(): string | null {
    if (cart_lines.value.length === 0) return CHECKOUT_TEXTS.cart_empty
    if (!is_present(warehouse_id.value)) return CHECKOUT_TEXTS.open_no_warehouse
    if (has_line_from_other_warehouse(cart_lines.value, warehouse_id.value)) return CHECKOUT_TEXTS.open_other_warehouse
    return stock_refusal()
  }

  async function open_payment_dialog(): Promise<void> {
    if (opening) return
    payment_error.value = ''
    screen_success.value = ''
    const refusal = opening_refusal()
    if (refusal !== null) {
      payment_error.value = refusal
      return
    }
    opening = true
    try {
      if (catalogue.customer_list.value.length === 0 || catalogue.warehouse_list.value.length === 0) {
        await catalogue.load_checkout_data()
        if (!alive()) return
      }
      if (selected_payment_mode.value === 'Cash') entered_paid_amount.value = cart_grand_total.value
      payment_dialog_open.value = true
    } finally {
      opening = false
    }
  }

  function close_payment_dialog(): void {
    if (sale_saving.value) return
    payment_dialog_open.value = false
    payment_error.value = ''
  }

  // F2 opens the dialog over a filled cart; Escape closes it unless a sale is being saved.
  function handle_keydown(event: KeyboardEvent): void {
    if (event.key === 'Escape' && payment_dialog_open.value && !sale_saving.value) {
      close_payment_dialog()
    } else if (event.key === 'F2' && cart_lines.value.length > 0 && !payment_dialog_open.value) {
      event.preventDefault()
      void open_payment_dialog()
    }
  }

  function select_payment_mode(mode: PaymentMode): void {
    selected_payment_mode.value = mode
    entered_paid_amount.value = cart_grand_total.value
    if (mode !== 'Gift Card') gift_card.clear_gift_card()
    payment_error.value = ''
  }

  // A cart line's new price: in Cash the paid amount follows the new total.
  function follow_total(): void {
    if (selected_payment_mode.value === 'Cash') entered_paid_amount.value = cart_grand_total.value
  }

  function build_sale_payload(): SalePayload {
    return sale_payload_of({
      warehouse_id: warehouse_id.value,
      customer_id: catalogue.selected_customer_id.value,
      lines: cart_lines.value,
      total_qty: cart.cart_total_qty.value,
      grand_total: cart_grand_total.value,
      paid_amount: paid_amount.value,
      payment_mode: selected_payment_mode.value,
      payment_note: entered_payment_note.value,
      gift_card_number: gift_card.gift_card_number.value,
      verified_gift_card: gift_card.verified_gift_card.value,
    })
  }

  // The refusals of confirming that need no back office, in their order and wording.
  function confirming_refusal(): string | null {
    if (cart_lines.value.length === 0) return CHECKOUT_TEXTS.cart_empty
    if (!is_present(warehouse_id.value)) return CHECKOUT_TEXTS.confirm_no_warehouse
    if (!is_present(catalogue.selected_customer_id.value)) return CHECKOUT_TEXTS.no_customer
    if (has_line_from_other_warehouse(cart_lines.value, warehouse_id.value)) return CHECKOUT_TEXTS.confirm_other_warehouse
    const stock = stock_refusal()
    if (stock !== null) return stock
    const paid = paid_amount.value
    if (!Number.isFinite(paid) || paid < 0) return CHECKOUT_TEXTS.bad_amount
    if (selected_payment_mode.value === 'Cash' && shown_cents(paid) < shown_cents(cart_grand_total.value)) {
      return CHECKOUT_TEXTS.cash_short
    }
    return null
  }

  // What the balance check covers: everything saved but the note, which the
  // cashier may still be typing.
  function checked_sale(): string {
    const { payment_note: _note, ...checked } = build_sale_payload()
    return JSON.stringify(checked)
  }

  // Refuses unless the customer's deposit covers the paid amount.
  async function check_deposit(): Promise<void> {
    const signed = session.credentials()
    const customer_id = catalogue.selected_customer_id.value
    if (!signed || !is_present(customer_id)) throw new Refusal(CHECKOUT_TEXTS.balance_unchecked)
    let balance: number
    try {
      const answer = await fetch_customer_balance(signed.token, signed.domain, customer_id as Customer['id'])
      balance = finite_or_zero(as_record(answer.data)?.available)
    } catch (failure) {
      console.error('Deposit balance check error:', failure)
      throw new Refusal(failure_text(failure, CHECKOUT_TEXTS.balance_offline))
    }
    if (shown_cents(balance) < shown_cents(paid_amount.value)) {
      throw new Refusal(CHECKOUT_TEXTS.balance_short + format_amount(balance) + CHECKOUT_TEXTS.riyal_suffix)
    }
  }

  // Booked under the store still signed in; its token is not needed here.
  async function save_sale(): Promise<string> {
    const store = await get_signed_in_store()
    if (!store) throw new Error(CHECKOUT_TEXTS.no_session)
    const payload = build_sale_payload()
    console.info('Saving POS sale locally:', {
      warehouse_id: payload.warehouse_id,
      warehouse: catalogue.current_warehouse.value?.name,
      products: payload.product_id,
      payload,
    })
    const id = await create_local_sale({ tenant_id: String(store.tenant_id), domain: String(store.domain), payload })
    console.info('Sale saved locally:', id)
    return id
  }

  function reset_for_next_sale(): void {
    screen_success.value = CHECKOUT_TEXTS.saved
    cart.empty_cart()
    // The saved sale is already in the ledger: a storage that refuses must not
    // make it look unsaved.
    forget_web_storage([STORED_CART_KEY])
    entered_paid_amount.value = 0
    entered_payment_note.value = ''
    // Set directly: the gift-card box keeps its number and card.
    selected_payment_mode.value = 'Cash'
    payment_dialog_open.value = false
  }

  async function confirm_sale(): Promise<void> {
    if (confirming.value) return
    confirming.value = true
    try {
      payment_error.value = ''
      screen_success.value = ''
      const refusal = confirming_refusal()
      if (refusal !== null) {
        payment_error.value = refusal
        return
      }
      if (selected_payment_mode.value === 'Deposit') {
        // The balance covers what was checked; a change meanwhile, or leaving
        // the screen, drops the result and saves nothing.
        const checked = checked_sale()
        try {
          await check_deposit()
        } catch (failure) {
          if (alive() && checked_sale() === checked) payment_error.value = (failure as Error).message
          return
        }
        if (!alive() || checked_sale() !== checked) return
      }
      const card_refusal = selected_payment_mode.value === 'Gift Card' ? gift_card.gift_card_refusal(paid_amount.value) : null
      if (card_refusal !== null) {
        payment_error.value = card_refusal
        return
      }

      sale_saving.value = true
      try {
        await save_sale()
      } catch (failure) {
        console.error('Create local sale error:', failure)
        if (alive()) payment_error.value = failure_text(failure, CHECKOUT_TEXTS.save_failed)
        return
      } finally {
        if (alive()) sale_saving.value = false
      }
      if (alive()) {
        reset_for_next_sale()
        later(() => {
          if (alive()) screen_success.value = ''
        }, SAVED_TOAST_MS)
      }
      void sync_pending_sales()
    } finally {
      confirming.value = false
    }
  }

  return {
    payment_dialog_open,
    selected_payment_mode,
    entered_paid_amount,
    entered_payment_note,
    sale_saving,
    ...gift_card,
    confirming,
    paid_amount,
    change_due,
    amount_remaining,
    open_payment_dialog,
    close_payment_dialog,
    handle_keydown,
    select_payment_mode,
    follow_total,
    build_sale_payload,
    confirm_sale,
  }
}

export type Checkout = ReturnType<typeof useCheckout>

// The checkout as the dialog's template reads it.
export type CheckoutView = UnwrapNestedRefs<Checkout>
