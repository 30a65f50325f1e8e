// The checkout of the sale screen: the payment dialog's operations, the gift
// card check, the deposit balance check and the sale written to the local
// ledger, after which the synchronisation run starts on its own.
//
// The dialog's busy rules follow `sale_saving` (set while the sale is being
// written), so a products reload never freezes it; a confirmation in progress,
// the balance request included, is guarded by its own flag.
import { computed, reactive, ref, shallowRef, type UnwrapNestedRefs } from 'vue'
import { check_gift_card, fetch_customer_balance, type Customer, type GiftCard, type SalePayload } from '../../../api'
import { get_auth_session } from '../../../store'
import { create_local_sale, sync_pending_sales } from '../../../sync'
import { as_record, filled_text } from '../../shared/answer'
import { failure_text } from '../../shared/failure'
import { screen_timers } from '../../shared/screen_timers'
import { finite_or_zero, format_two_decimals, is_present, same_id } from '../../shared/numbers'
import type { PaymentMode, PosScreen } from '../usePosScreen'
import { paid_amount_of, shown_cents, shown_excess } from './money'
import { sale_payload_of } from './payload'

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
  gift_card_short: 'رصيد بطاقة الهدية غير كافٍ. الرصيد المتاح: ',
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  save_failed: 'تعذر حفظ البيع',
  saved: 'تم حفظ البيع بنجاح',
  gift_card_missing: 'أدخل رقم بطاقة الهدية',
  gift_card_failed: 'تعذر التحقق من بطاقة الهدية',
  unnamed_customer: 'عميل',
} as const

export const PAYMENT_MODES: readonly PaymentMode[] = ['Cash', 'Credit Card', 'Gift Card', 'Deposit']

// How long the saved sale's toast stays.
const SAVED_TOAST_MS = 3000

// The cart kept in web storage by an earlier version, removed after each sale.
const STORED_CART_KEY = 'velmora_cart'

export function customer_label(customer: Customer): string {
  return filled_text(customer.name) ?? filled_text(customer.company_name) ?? CHECKOUT_TEXTS.unnamed_customer
}

// A refusal of the checks; its text goes to the dialog's error line.
class Refusal extends Error {}

// The saved sale is already in the ledger: a storage that refuses must not
// make it look unsaved.
function forget_stored_cart(): void {
  try {
    globalThis.localStorage?.removeItem(STORED_CART_KEY)
  } catch (failure) {
    console.warn('Web storage unavailable:', failure)
  }
}

export function useCheckout(screen: PosScreen) {
  const gift_card_number = ref('')
  const verified_gift_card = shallowRef<GiftCard | null>(null)
  const gift_card_checking = ref(false)
  const gift_card_error = ref('')
  const confirming = ref(false)
  let opening = false
  const later = screen_timers()

  // A number field holding text it cannot read ("1e400") reports an empty
  // value; that is no amount, not 0.
  const paid_field_unreadable = ref(false)
  const paid_amount = computed(() =>
    screen.entered_paid_amount.value === '' && paid_field_unreadable.value
      ? Number.NaN
      : paid_amount_of(screen.entered_paid_amount.value),
  )

  function paid_field_input(event: Event): void {
    paid_field_unreadable.value = (event.target as HTMLInputElement).validity?.badInput === true
  }
  const change_due = computed(() => shown_excess(paid_amount.value, screen.cart_grand_total.value))
  // An amount that is no number shows neither line.
  const amount_remaining = computed(() => shown_excess(screen.cart_grand_total.value, paid_amount.value))

  function stock_refusal(): string | null {
    const short = screen.cart_lines.value.find((line) => line.quantity > screen.stock_in_selected_warehouse(line))
    return short
      ? CHECKOUT_TEXTS.stock_before + screen.product_display_name(short) + CHECKOUT_TEXTS.stock_after
      : null
  }

  function other_warehouse_in_cart(): boolean {
    return screen.cart_lines.value.some((line) => !same_id(line.warehouse_id, screen.selected_warehouse_id.value))
  }

  // The refusals of opening, in their order and wording.
  function opening_refusal(): string | null {
    if (screen.cart_lines.value.length === 0) return CHECKOUT_TEXTS.cart_empty
    if (!is_present(screen.selected_warehouse_id.value)) return CHECKOUT_TEXTS.open_no_warehouse
    if (other_warehouse_in_cart()) return CHECKOUT_TEXTS.open_other_warehouse
    return stock_refusal()
  }

  async function open_payment_dialog(): Promise<void> {
    if (opening) return
    screen.payment_error.value = ''
    screen.screen_success.value = ''
    const refusal = opening_refusal()
    if (refusal !== null) {
      screen.payment_error.value = refusal
      return
    }
    opening = true
    try {
      if (screen.customer_list.value.length === 0 || screen.warehouse_list.value.length === 0) {
        await screen.load_checkout_data()
        if (!screen.is_alive()) return
      }
      if (screen.selected_payment_mode.value === 'Cash') {
        screen.entered_paid_amount.value = screen.cart_grand_total.value
      }
      screen.payment_dialog_open.value = true
    } finally {
      opening = false
    }
  }

  function close_payment_dialog(): void {
    if (screen.sale_saving.value) return
    screen.payment_dialog_open.value = false
    screen.payment_error.value = ''
  }

  function clear_gift_card(): void {
    gift_card_number.value = ''
    verified_gift_card.value = null
    gift_card_error.value = ''
  }

  function select_payment_mode(mode: PaymentMode): void {
    screen.selected_payment_mode.value = mode
    screen.entered_paid_amount.value = screen.cart_grand_total.value
    if (mode !== 'Gift Card') clear_gift_card()
    screen.payment_error.value = ''
  }

  // Typing in the card field forgets the last check.
  function gift_card_typed(): void {
    verified_gift_card.value = null
    gift_card_error.value = ''
  }

  async function verify_gift_card(): Promise<void> {
    if (gift_card_checking.value) return
    gift_card_error.value = ''
    verified_gift_card.value = null
    const number = gift_card_number.value.trim()
    if (number === '') {
      gift_card_error.value = CHECKOUT_TEXTS.gift_card_missing
      return
    }
    const token = screen.current_token.value
    const domain = screen.current_domain.value
    if (token === '' || domain === '') {
      gift_card_error.value = CHECKOUT_TEXTS.no_session
      return
    }
    // An answer about a number that is no longer in the field is dropped.
    const still_asked = () => screen.is_alive() && gift_card_number.value.trim() === number
    gift_card_checking.value = true
    try {
      const answer = await check_gift_card(token, domain, number)
      const card = as_record(answer.data)
      if (card === null) throw new Error(CHECKOUT_TEXTS.gift_card_failed)
      if (!still_asked()) return
      verified_gift_card.value = card as GiftCard
      gift_card_error.value = ''
      console.info('Gift card verified:', card)
    } catch (failure) {
      console.error('Gift card check error:', failure)
      if (!still_asked()) return
      verified_gift_card.value = null
      gift_card_error.value = failure_text(failure, CHECKOUT_TEXTS.gift_card_failed)
    } finally {
      if (screen.is_alive()) gift_card_checking.value = false
    }
  }

  function build_sale_payload(): SalePayload {
    return sale_payload_of({
      warehouse_id: screen.selected_warehouse_id.value,
      customer_id: screen.selected_customer_id.value,
      lines: screen.cart_lines.value,
      total_qty: screen.cart_total_qty.value,
      total_price: screen.cart_total_price.value,
      grand_total: screen.cart_grand_total.value,
      paid_amount: paid_amount.value,
      payment_mode: screen.selected_payment_mode.value,
      payment_note: screen.entered_payment_note.value,
      gift_card_number: gift_card_number.value,
      verified_gift_card: verified_gift_card.value,
    })
  }

  // The refusals of confirming that need no back office, in their order and wording.
  function confirming_refusal(): string | null {
    if (screen.cart_lines.value.length === 0) return CHECKOUT_TEXTS.cart_empty
    if (!is_present(screen.selected_warehouse_id.value)) return CHECKOUT_TEXTS.confirm_no_warehouse
    if (!is_present(screen.selected_customer_id.value)) return CHECKOUT_TEXTS.no_customer
    if (other_warehouse_in_cart()) return CHECKOUT_TEXTS.confirm_other_warehouse
    const stock = stock_refusal()
    if (stock !== null) return stock
    const paid = paid_amount.value
    if (!Number.isFinite(paid) || paid < 0) return CHECKOUT_TEXTS.bad_amount
    if (screen.selected_payment_mode.value === 'Cash' && shown_cents(paid) < shown_cents(screen.cart_grand_total.value)) {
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
    const token = screen.current_token.value
    const domain = screen.current_domain.value
    const customer_id = screen.selected_customer_id.value
    if (token === '' || domain === '' || !is_present(customer_id)) throw new Refusal(CHECKOUT_TEXTS.balance_unchecked)
    let balance: number
    try {
      const answer = await fetch_customer_balance(token, domain, customer_id as Customer['id'])
      balance = finite_or_zero(as_record(answer.data)?.available)
    } catch (failure) {
      console.error('Deposit balance check error:', failure)
      throw new Refusal(failure_text(failure, CHECKOUT_TEXTS.balance_offline))
    }
    if (shown_cents(balance) < shown_cents(paid_amount.value)) {
      throw new Refusal(CHECKOUT_TEXTS.balance_short + format_two_decimals(balance) + CHECKOUT_TEXTS.riyal_suffix)
    }
  }

  // A verified card pays at most its balance, as shown in the dialog; the back
  // office would refuse the sale for good. An unverified card is only recorded.
  function gift_card_refusal(): string | null {
    const card = verified_gift_card.value
    if (screen.selected_payment_mode.value !== 'Gift Card' || card === null) return null
    const balance = finite_or_zero(card.available_balance)
    if (shown_cents(balance) >= shown_cents(paid_amount.value)) return null
    return CHECKOUT_TEXTS.gift_card_short + format_two_decimals(balance) + CHECKOUT_TEXTS.riyal_suffix
  }

  async function save_sale(): Promise<string> {
    const session = await get_auth_session()
    if (!session) throw new Error(CHECKOUT_TEXTS.no_session)
    const payload = build_sale_payload()
    console.info('Saving POS sale locally:', {
      warehouse_id: payload.warehouse_id,
      warehouse: screen.current_warehouse.value?.name,
      products: payload.product_id,
      payload,
    })
    const id = await create_local_sale({ tenant_id: String(session.tenant_id), domain: String(session.domain), payload })
    console.info('Sale saved locally:', id)
    return id
  }

  function reset_for_next_sale(): void {
    screen.screen_success.value = CHECKOUT_TEXTS.saved
    screen.cart_lines.value = []
    forget_stored_cart()
    screen.entered_paid_amount.value = 0
    screen.entered_payment_note.value = ''
    // Set directly: the gift-card box keeps its number and card.
    screen.selected_payment_mode.value = 'Cash'
    screen.payment_dialog_open.value = false
  }

  async function confirm_sale(): Promise<void> {
    if (confirming.value) return
    confirming.value = true
    try {
      screen.payment_error.value = ''
      screen.screen_success.value = ''
      const refusal = confirming_refusal()
      if (refusal !== null) {
        screen.payment_error.value = refusal
        return
      }
      if (screen.selected_payment_mode.value === 'Deposit') {
        // The balance covers what was checked; a change meanwhile, or leaving
        // the screen, drops the result and saves nothing.
        const checked = checked_sale()
        try {
          await check_deposit()
        } catch (failure) {
          if (screen.is_alive() && checked_sale() === checked) screen.payment_error.value = (failure as Error).message
          return
        }
        if (!screen.is_alive() || checked_sale() !== checked) return
      }
      const gift_card = gift_card_refusal()
      if (gift_card !== null) {
        screen.payment_error.value = gift_card
        return
      }

      screen.sale_saving.value = true
      try {
        await save_sale()
      } catch (failure) {
        console.error('Create local sale error:', failure)
        if (screen.is_alive()) screen.payment_error.value = failure_text(failure, CHECKOUT_TEXTS.save_failed)
        return
      } finally {
        if (screen.is_alive()) screen.sale_saving.value = false
      }
      if (screen.is_alive()) {
        reset_for_next_sale()
        later(() => {
          if (screen.is_alive()) screen.screen_success.value = ''
        }, SAVED_TOAST_MS)
      }
      void sync_pending_sales()
    } finally {
      confirming.value = false
    }
  }

  screen.plug.payment_dialog({ open: open_payment_dialog, close: close_payment_dialog })

  return {
    gift_card_number,
    verified_gift_card,
    gift_card_checking,
    gift_card_error,
    confirming,
    paid_amount,
    paid_field_input,
    change_due,
    amount_remaining,
    open_payment_dialog,
    close_payment_dialog,
    select_payment_mode,
    gift_card_typed,
    verify_gift_card,
    build_sale_payload,
    confirm_sale,
  }
}

export type Checkout = ReturnType<typeof useCheckout>

// The checkout as the dialog's template reads it.
export type CheckoutView = UnwrapNestedRefs<Checkout>

export function checkout_view(checkout: Checkout): CheckoutView {
  return reactive(checkout)
}
