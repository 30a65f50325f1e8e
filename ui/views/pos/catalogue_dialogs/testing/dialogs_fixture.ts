// The sale screen mounted by the screen's own fixture, with the catalogue
// dialogs' state at hand and a few helpers for the back office's answers.
import { deferred } from '../../../shared/testing/deferred'
import PosView from '../../../PosView.vue'
import type { Outcome, PosBackoffice, Route } from '../../testing/pos_backoffice'
import { mount_pos, type MountedPos } from '../../testing/pos_fixture'
import type { CustomerDialogView, ProductDialogView } from '../useCatalogueDialogs'

export const UNITS = [
  { id: '3', unit_name: 'حبة', unit_code: 'PCS' },
  { id: 5, unit_name: '', unit_code: 'BOX' },
  { id: 6, unit_name: null, unit_code: '', name: 'كرتون' },
]

export interface DialogsMounted extends MountedPos {
  dialogs: { customer: CustomerDialogView; product: ProductDialogView }
}

export async function mount_with_dialogs(): Promise<DialogsMounted> {
  const mounted = await mount_pos()
  const view = mounted.wrapper.findComponent(PosView)
  const { catalogue_dialogs } = view.vm as unknown as { catalogue_dialogs: DialogsMounted['dialogs'] }
  return { ...mounted, dialogs: catalogue_dialogs }
}

export function listed(data: unknown): Outcome {
  return { answer: { success: true, data } }
}

// Answers the route with the outcome only once `release` is called.
export function hold(office: PosBackoffice, route: Route, outcome: Outcome): { release(): void } {
  const gate = deferred<void>()
  office.on(route, async () => {
    await gate.promise
    return outcome
  })
  return { release: () => gate.resolve() }
}

// A cache table whose writes fail the way a full disk makes them fail.
export function failing_writes(raw: { exec(sql: string): unknown }, table: 'customers' | 'products'): void {
  raw.exec(`CREATE TRIGGER ${table}_write_fails BEFORE INSERT ON ${table} BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`)
}

export function working_writes(raw: { exec(sql: string): unknown }): void {
  for (const table of ['customers', 'products']) raw.exec(`DROP TRIGGER IF EXISTS ${table}_write_fails`)
}
