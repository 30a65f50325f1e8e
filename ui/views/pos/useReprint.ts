// The reprint of the signed-in store's last synchronised sale, by the same
// receipt road as the synchronisation run, without the drawer.
import { ref } from 'vue'
import { DrawerPulse, print_sale_receipt } from '../../receipt'
import { get_auth_session } from '../../store'
import { get_last_synced_sale } from '../../sync'
import { as_record, filled_text, is_present } from '../../values/loose'
import { failure_text } from '../shared/failure'
import { screen_alive } from '../shared/screen_alive'
import type { SaleLines } from './sale_lines'

export const REPRINT_TEXTS = {
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  nothing_to_reprint: 'لا توجد فاتورة سابقة لهذا المتجر قابلة لإعادة الطباعة',
  reprint_failed: 'تعذر إعادة طباعة آخر فاتورة',
  reprinted: 'تمت إعادة طباعة الفاتورة',
} as const

export function useReprint({ lines }: { lines: Pick<SaleLines, 'screen_error' | 'screen_success'> }) {
  const alive = screen_alive()
  const reprinting = ref(false)

  async function reprint_last_sale(): Promise<void> {
    if (reprinting.value) return
    lines.screen_error.value = ''
    lines.screen_success.value = ''
    reprinting.value = true
    try {
      // The stored session, not the screen's copy: a reprint names the store signed in now.
      const session = await get_auth_session()
      if (!session || !session.token || !session.domain || !is_present(session.tenant_id) || session.tenant_id === '') {
        throw new Error(REPRINT_TEXTS.no_session)
      }
      const tenant_id = String(session.tenant_id)
      const domain = String(session.domain)
      const sale = await get_last_synced_sale(tenant_id, domain)
      if (!sale || !is_present(sale.server_id)) throw new Error(REPRINT_TEXTS.nothing_to_reprint)
      const server_id = Number(sale.server_id)
      console.info('Reprinting sale:', { local_id: sale.id, server_id, tenant_id, domain })
      const receipt = await print_sale_receipt({ token: session.token, domain }, server_id, { drawer: DrawerPulse.Never })
      if (!alive()) return
      const reference = filled_text(as_record(receipt.sale)?.reference_no)
      lines.screen_success.value = `${REPRINT_TEXTS.reprinted} ${reference ?? `#${server_id}`}`
    } catch (failure) {
      console.error('Reprint last sale error:', failure)
      if (alive()) lines.screen_error.value = failure_text(failure, REPRINT_TEXTS.reprint_failed)
    } finally {
      if (alive()) reprinting.value = false
    }
  }

  return { reprinting, reprint_last_sale }
}

export type Reprint = ReturnType<typeof useReprint>
