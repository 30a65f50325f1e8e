// State and operations of the store screen: the cashier names the store by its
// domain, the back office resolves it, and the store becomes the current one.
import { ref } from 'vue'
import { useRouter } from 'vue-router'
import { resolve_tenant } from '../../api'
import { save_tenant } from '../../store'
import { open_url } from '../../platform/opener'
import { registration_page_url } from '../../config'
import { as_record, filled_text, id_text } from '../../values/loose'
import { failure_text } from '../shared/failure'
import { screen_timers } from '../shared/screen_timers'

export const TENANT_TEXTS = {
  empty_domain: 'يرجى إدخال دومين المتجر',
  not_recognised: 'تعذر التعرف على المتجر',
  recognised: 'تم التعرف على المتجر بنجاح',
  unreachable: 'تعذر الاتصال بالخادم',
} as const

// The success line stays this long before the login screen opens.
export const LOGIN_DELAY_MS = 500

export function useTenantScreen() {
  const router = useRouter()
  // A screen left during the wait opens nothing.
  const later = screen_timers()
  const domain = ref('')
  const busy = ref(false)
  const error = ref('')
  const success = ref('')

  async function submit_store_domain(): Promise<void> {
    if (busy.value) return
    error.value = ''
    success.value = ''
    const typed = domain.value.trim()
    if (typed === '') {
      error.value = TENANT_TEXTS.empty_domain
      return
    }
    busy.value = true
    try {
      const answer: unknown = await resolve_tenant(typed)
      console.info('Tenant response:', answer)
      const envelope = as_record(answer)
      const data = as_record(envelope?.data)
      const resolved_domain = filled_text(data?.domain)
      // Without its id the store cannot be saved as a usable row.
      const tenant_id = id_text(data?.tenant_id)
      if (envelope?.success !== true || resolved_domain === null || tenant_id === null) {
        throw new Error(filled_text(envelope?.message) ?? TENANT_TEXTS.not_recognised)
      }
      await save_tenant(tenant_id, resolved_domain)
      success.value = TENANT_TEXTS.recognised
      later(() => void router.push('/login'), LOGIN_DELAY_MS)
    } catch (failure) {
      console.error('Tenant resolve error:', failure)
      error.value = failure_text(failure, TENANT_TEXTS.unreachable)
    } finally {
      busy.value = false
    }
  }

  async function open_registration_page(): Promise<void> {
    try {
      await open_url(registration_page_url)
    } catch (failure) {
      console.error('Failed to open register page:', failure)
    }
  }

  return { domain, busy, error, success, submit_store_domain, open_registration_page }
}
