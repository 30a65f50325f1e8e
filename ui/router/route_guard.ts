// Decides, before every navigation, which screen the cashier may see. It reads
// the stored store and session afresh each time and keeps nothing between calls.
import type { RouteLocationNormalized, RouteLocationRaw } from 'vue-router'
import { get_auth_session, get_current_tenant } from '../store'

export type GuardTarget = Pick<RouteLocationNormalized, 'name' | 'path' | 'meta'>

export async function route_guard(to: GuardTarget): Promise<true | RouteLocationRaw> {
  const [tenant, session] = await Promise.allSettled([get_current_tenant(), get_auth_session()])
  if (tenant.status === 'rejected' || session.status === 'rejected') {
    const failure = tenant.status === 'rejected' ? tenant.reason : (session as PromiseRejectedResult).reason
    console.error('Router SQLite guard error:', failure)
    return to.meta.requiresAuth ? { name: 'tenant' } : true
  }

  const store_known = Boolean(tenant.value?.domain)
  const signed_in = Boolean(session.value?.token) && Boolean(session.value?.domain)
  const sign_in_screen = store_known ? 'login' : 'tenant'

  if (to.name === 'home') return { name: signed_in ? 'pos' : sign_in_screen }
  if (to.meta.requiresAuth && !signed_in) return { name: sign_in_screen }
  if (to.meta.guest && signed_in) return { name: 'pos' }
  if (to.name === 'login' && !store_known) return { name: 'tenant' }
  return true
}
