// The gift-card box of the payment dialog: the number typed or scanned, its
// online check, and the verified card, which pays at most its balance.
import { ref, shallowRef } from 'vue'
import { check_gift_card, type GiftCard } from '../../../api'
import { shown_cents } from '../../../sale'
import { format_amount } from '../../../values/decimal'
import { as_record, finite_or_zero } from '../../../values/loose'
import { failure_text } from '../../shared/failure'
import { screen_alive } from '../../shared/screen_alive'
import { request_sender } from '../request_sender'
import type { PosSession } from '../usePosSession'

export const GIFT_CARD_TEXTS = {
  missing: 'أدخل رقم بطاقة الهدية',
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  failed: 'تعذر التحقق من بطاقة الهدية',
  short: 'رصيد بطاقة الهدية غير كافٍ. الرصيد المتاح: ',
  riyal_suffix: ' ريال',
} as const

export function useGiftCard({ session }: { session: Pick<PosSession, 'credentials'> }) {
  const alive = screen_alive()
  const gift_card_number = ref('')
  const verified_gift_card = shallowRef<GiftCard | null>(null)
  const gift_card_checking = ref(false)
  const gift_card_error = ref('')

  function clear_gift_card(): void {
    gift_card_number.value = ''
    verified_gift_card.value = null
    gift_card_error.value = ''
  }

  // Typing in the card field forgets the last check.
  function gift_card_typed(): void {
    verified_gift_card.value = null
    gift_card_error.value = ''
  }

  // Only informs the cashier: nothing requires a verified card.
  async function verify_gift_card(): Promise<void> {
    if (gift_card_checking.value) return
    gift_card_error.value = ''
    verified_gift_card.value = null
    const number = gift_card_number.value.trim()
    const { signed, refusal } = request_sender(
      session,
      number === '' ? GIFT_CARD_TEXTS.missing : null,
      GIFT_CARD_TEXTS.no_session,
    )
    if (signed === null) {
      gift_card_error.value = refusal
      return
    }
    // An answer about a number that is no longer in the field is dropped.
    const still_asked = () => alive() && gift_card_number.value.trim() === number
    gift_card_checking.value = true
    try {
      const answer = await check_gift_card(signed.token, signed.domain, number)
      const card = as_record(answer.data)
      if (card === null) throw new Error(GIFT_CARD_TEXTS.failed)
      if (!still_asked()) return
      verified_gift_card.value = card as GiftCard
      gift_card_error.value = ''
      console.info('Gift card verified:', card)
    } catch (failure) {
      console.error('Gift card check error:', failure)
      if (!still_asked()) return
      verified_gift_card.value = null
      gift_card_error.value = failure_text(failure, GIFT_CARD_TEXTS.failed)
    } finally {
      if (alive()) gift_card_checking.value = false
    }
  }

  // A verified card pays at most its balance, as shown in the dialog; the back
  // office would refuse the sale for good. An unverified card is only recorded.
  function gift_card_refusal(paid: number): string | null {
    const card = verified_gift_card.value
    if (card === null) return null
    const balance = finite_or_zero(card.available_balance)
    if (shown_cents(balance) >= shown_cents(paid)) return null
    return GIFT_CARD_TEXTS.short + format_amount(balance) + GIFT_CARD_TEXTS.riyal_suffix
  }

  return {
    gift_card_number,
    verified_gift_card,
    gift_card_checking,
    gift_card_error,
    clear_gift_card,
    gift_card_typed,
    verify_gift_card,
    gift_card_refusal,
  }
}
