// State and operations of the login screen: the cashier signs in against the
// current store, and the session is stored for the route guard to see.
import { onMounted, ref } from 'vue'
import { useRouter } from 'vue-router'
import { login_user } from '../../api'
import { get_current_tenant, save_auth_session } from '../../store'
import { as_record, filled_text, id_text, type LooseRecord } from '../../values/loose'
import { failure_text } from '../shared/failure'

export const LOGIN_TEXTS = {
  empty_user: 'يرجى إدخال اسم المستخدم أو البريد الإلكتروني',
  empty_password: 'يرجى إدخال كلمة المرور',
  refused: 'فشل تسجيل الدخول',
  no_user: 'بيانات المستخدم غير موجودة',
  no_tenant: 'بيانات المتجر غير موجودة',
  failed: 'بيانات تسجيل الدخول غير صحيحة',
} as const

// The login answer as it may be logged: the bearer token never reaches a log.
export function without_token(answer: unknown): unknown {
  const envelope = as_record(answer)
  const data = as_record(envelope?.data)
  if (envelope === null || data === null) return answer
  const { token: _token, ...rest } = data
  return { ...envelope, data: rest }
}

function session_from(data: LooseRecord, token: string) {
  const user = as_record(data.user)
  if (user === null) throw new Error(LOGIN_TEXTS.no_user)
  const tenant = as_record(data.tenant)
  // A session without its store's id or domain would be stored signed out.
  const tenant_id = id_text(tenant?.id)
  const tenant_domain = filled_text(tenant?.domain)
  if (tenant_id === null || tenant_domain === null) throw new Error(LOGIN_TEXTS.no_tenant)
  return {
    token,
    user_id: user.id as number,
    user_name: user.name as string,
    user_email: typeof user.email === 'string' ? user.email : null,
    tenant_id,
    domain: tenant_domain,
  }
}

export function useLoginScreen() {
  const router = useRouter()
  const username = ref('')
  const password = ref('')
  const store_domain = ref('')
  const busy = ref(false)
  const error = ref('')

  async function load_store_domain(): Promise<void> {
    try {
      const tenant = await get_current_tenant()
      if (tenant) store_domain.value = tenant.domain
    } catch (failure) {
      console.error('Failed to load local tenant:', failure)
    }
  }

  async function change_store(): Promise<void> {
    await router.push('/tenant')
  }

  async function submit_login(): Promise<void> {
    if (busy.value) return
    error.value = ''
    const user = username.value.trim()
    if (user === '') {
      error.value = LOGIN_TEXTS.empty_user
      return
    }
    // The password goes exactly as typed: blanks are part of it.
    if (password.value === '') {
      error.value = LOGIN_TEXTS.empty_password
      return
    }
    const domain = store_domain.value.trim()
    if (domain === '') {
      await router.replace('/tenant')
      return
    }
    busy.value = true
    try {
      const answer: unknown = await login_user(domain, user, password.value)
      console.info('Login response:', without_token(answer))
      const envelope = as_record(answer)
      const data = as_record(envelope?.data)
      const token = filled_text(data?.token)
      if (envelope?.success !== true || data === null || token === null) {
        throw new Error(filled_text(envelope?.message) ?? LOGIN_TEXTS.refused)
      }
      await save_auth_session(session_from(data, token))
      console.info('AUTH SESSION SAVED TO SQLITE')
      await router.push('/pos')
    } catch (failure) {
      console.error('Login error:', failure)
      error.value = failure_text(failure, LOGIN_TEXTS.failed)
    } finally {
      busy.value = false
    }
  }

  onMounted(() => void load_store_domain())

  return { username, password, store_domain, busy, error, submit_login, change_store }
}
