// The signed-in session of the sale screen, read once when the screen is
// shown and held while it stays: its token and domain serve the screen's
// back-office calls and its synchronisation runs. The token is never shown
// or logged.
import { ref } from 'vue'
import { useRouter } from 'vue-router'
import type { Session } from '../../api'
import { clear_auth_session, get_auth_session } from '../../store'
import type { SyncSession } from '../../sync'
import { text_or_empty } from '../../values/loose'
import { screen_alive } from '../shared/screen_alive'
import { forget_web_storage } from '../shared/web_storage'

// Web-storage keys of an earlier version, removed at sign-out.
const LEGACY_SESSION_KEYS = ['velmora_token', 'velmora_user', 'velmora_tenant']

export function usePosSession() {
  const router = useRouter()
  const alive = screen_alive()
  const current_token = ref('')
  const current_domain = ref('')
  let tenant_id = ''

  async function leave_for(path: '/login' | '/tenant'): Promise<void> {
    if (alive()) await router.replace(path)
  }

  // Answers whether the screen goes on; otherwise it has left for the login or store screen.
  async function restore_pos_session(): Promise<boolean> {
    try {
      const session = await get_auth_session()
      if (!session) {
        console.warn('No SQLite auth session')
        await leave_for('/login')
        return false
      }
      current_token.value = text_or_empty(session.token)
      current_domain.value = text_or_empty(session.domain)
      tenant_id = String(session.tenant_id)
      if (current_token.value === '') {
        await leave_for('/login')
        return false
      }
      if (current_domain.value === '') {
        await leave_for('/tenant')
        return false
      }
      console.info('POS AUTH FROM SQLITE:', {
        user_id: session.user_id,
        user_name: session.user_name,
        tenant_id: session.tenant_id,
        domain: session.domain,
      })
      return true
    } catch (failure) {
      console.error('Failed to load SQLite auth session:', failure)
      await leave_for('/login')
      return false
    }
  }

  // The token and domain for a back-office call, or null without both.
  function credentials(): Session | null {
    const token = current_token.value
    const domain = current_domain.value
    return token !== '' && domain !== '' ? { token, domain } : null
  }

  // What a synchronisation run started here pushes with, so that it reads no
  // session of its own; without one it reads the stored session.
  function sync_session(): SyncSession | undefined {
    const signed = credentials()
    return signed ? { ...signed, tenant_id } : undefined
  }

  // The stored store stays, so the login screen follows.
  async function sign_out(): Promise<void> {
    try {
      await clear_auth_session()
    } catch (failure) {
      console.error('Failed to clear SQLite session:', failure)
    }
    forget_web_storage(LEGACY_SESSION_KEYS)
    current_token.value = ''
    current_domain.value = ''
    await leave_for('/login')
  }

  return { current_token, current_domain, restore_pos_session, credentials, sync_session, sign_out }
}

export type PosSession = ReturnType<typeof usePosSession>
