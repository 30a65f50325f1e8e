// The stores resolved on this machine; the one saved most recently is current.
import { now_iso } from './clock'
import { get_database } from './database'

export interface Tenant {
  id: number
  tenant_id: string
  domain: string
  created_at: string
  updated_at: string
}

// Domains compare as exact text: another letter case is another store.
export async function save_tenant(tenant_id: string, domain: string): Promise<void> {
  const db = await get_database()
  const now = now_iso()
  await db.execute(
    `INSERT INTO tenant (tenant_id, domain, created_at, updated_at) VALUES (?, ?, ?, ?)
     ON CONFLICT(domain) DO UPDATE SET tenant_id = excluded.tenant_id, updated_at = excluded.updated_at`,
    [tenant_id ?? null, domain ?? null, now, now],
  )
}

export async function get_current_tenant(): Promise<Tenant | null> {
  const db = await get_database()
  const rows = await db.select<Tenant>(
    `SELECT id, tenant_id, domain, created_at, updated_at FROM tenant
     ORDER BY updated_at DESC, id DESC LIMIT 1`,
    [],
  )
  return rows[0] ?? null
}
