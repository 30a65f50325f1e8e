// The signed-in cashier: at most one stored session. The token column holds
// only the protected form; the clear token goes to the caller and nowhere else.
// A session of another store than the cached catalogue's empties that cache first.
import { claim_catalogue_cache } from './catalogue_cache'
import { now_iso } from './clock'
import { get_database } from './database'
import { protect_token, unprotect_token } from './token'

export interface AuthSession {
  // Assigned when stored; a session being saved has none of these three.
  id?: number
  created_at?: string
  updated_at?: string
  token: string
  user_id: number
  user_name: string
  user_email?: string | null
  tenant_id: string
  domain: string
}

interface SessionRow {
  id: number
  token: string
  user_id: number
  user_name: string
  user_email: string | null
  tenant_id: string
  domain: string
  created_at: string
  updated_at: string
}

export async function save_auth_session(session: AuthSession): Promise<void> {
  const db = await get_database()
  // Sealed before the old session goes, so a protection failure signs nobody out.
  const protected_token = await protect_token(session.token)
  // Another store's cached catalogue goes before this store's session is in.
  await claim_catalogue_cache(String(session.tenant_id ?? ''))
  const now = now_iso()
  await db.execute('DELETE FROM auth_session', [])
  await db.execute(
    `INSERT INTO auth_session (token, user_id, user_name, user_email, tenant_id, domain, created_at, updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      protected_token,
      session.user_id ?? null,
      session.user_name ?? null,
      session.user_email ?? null,
      session.tenant_id ?? null,
      session.domain ?? null,
      now,
      now,
    ],
  )
}

// A token that cannot be unprotected (tampered, another user's key, key lost)
// comes back empty, which every caller treats as signed out.
export async function get_auth_session(): Promise<AuthSession | null> {
  const db = await get_database()
  const rows = await db.select<SessionRow>(
    `SELECT id, token, user_id, user_name, user_email, tenant_id, domain, created_at, updated_at
     FROM auth_session ORDER BY id DESC LIMIT 1`,
    [],
  )
  const row = rows[0]
  if (!row) return null
  let token = ''
  try {
    token = await unprotect_token(row.token)
  } catch {
    token = ''
  }
  return { ...row, token }
}

// The signed-in store, without its token: what a sale is booked under. None when signed out.
export async function get_signed_in_store(): Promise<{ tenant_id: string; domain: string } | null> {
  const db = await get_database()
  const rows = await db.select<{ tenant_id: string; domain: string }>(
    'SELECT tenant_id, domain FROM auth_session ORDER BY id DESC LIMIT 1',
    [],
  )
  return rows[0] ?? null
}

export async function clear_auth_session(): Promise<void> {
  const db = await get_database()
  await db.execute('DELETE FROM auth_session', [])
}
