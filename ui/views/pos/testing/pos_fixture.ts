// Mounts the sale screen in a real memory router over a real SQLite database
// (the Node adapter) and a back office in the test process.
import { defineComponent, h, nextTick, reactive, type Component, type ComputedRef, type UnwrapNestedRefs } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { set_http_driver } from '../../../platform/http'
import { decode_call, set_invoke_transport } from '../../../platform/invoke'
import { open_test_ledger, sign_in, type TestLedger } from '../../../sync/testing/ledger_fixture'
import { track_navigations } from '../../shared/testing/navigations'
import PosView from '../../PosView.vue'
import type { Catalogue as CatalogueLists } from '../catalogue/useCatalogue'
import type { ProductSearch } from '../catalogue/useProductSearch'
import type { CustomerDialog } from '../catalogue_dialogs/useCustomerDialog'
import type { ProductDialog } from '../catalogue_dialogs/useProductDialog'
import type { Checkout } from '../checkout/useCheckout'
import type { DeviceDialog } from '../devices/useDeviceDialog'
import type { SaleLines } from '../sale_lines'
import type { Cart } from '../useCart'
import type { PosSession } from '../usePosSession'
import type { Reprint } from '../useReprint'
import { pos_backoffice, type Catalogue, type PosBackoffice } from './pos_backoffice'

export const STORE = { tenant_id: '101', domain: 'demo.velmora.test' }
export const TOKEN = 'pos-token'

const Blank = defineComponent({ render: () => h('div', { class: 'blank' }) })

// The pieces the sale screen exposes.
export interface PosPieces {
  session: PosSession
  lines: SaleLines
  catalogue: CatalogueLists
  search: ProductSearch
  cart: Cart
  checkout: Checkout
  reprint: Reprint
  devices: DeviceDialog
  customer: CustomerDialog
  product: ProductDialog
  frame: { screen_busy: ComputedRef<boolean> }
}

type Flat = PosSession &
  SaleLines &
  CatalogueLists &
  ProductSearch &
  Cart &
  Checkout &
  Reprint &
  DeviceDialog &
  CustomerDialog &
  ProductDialog &
  PosPieces['frame']

// Every piece's state and operations on one object, to read and set them
// by their names; the screen's own pieces stay apart.
export type PosScreenView = UnwrapNestedRefs<Flat>

function flat_view(pieces: Partial<PosPieces>): PosScreenView {
  const flat: Record<string, unknown> = {}
  for (const piece of Object.values(pieces)) {
    for (const [name, member] of Object.entries(piece)) {
      if (name in flat) throw new Error(`two pieces of the sale screen name ${name}`)
      flat[name] = member
    }
  }
  return reactive(flat) as PosScreenView
}

export interface PosTest {
  ledger: TestLedger
  office: PosBackoffice
  // Native commands called by the screen (printing), as sent.
  commands: Array<{ cmd: string; args: unknown }>
}

export interface MountedPos {
  wrapper: VueWrapper
  router: Router
  screen: PosScreenView
  navigations_ended(): Promise<void>
}

export async function open_pos_test(catalogue?: Catalogue): Promise<PosTest> {
  const ledger = await open_test_ledger()
  const office = pos_backoffice(catalogue)
  set_http_driver(office.driver)
  const commands: PosTest['commands'] = []
  set_invoke_transport(async (message) => {
    const call = decode_call(message) as { cmd: string; args: unknown }
    commands.push(call)
    return call.cmd === 'list_printers' || call.cmd === 'list_terminal_ports' ? '[]' : 'null'
  })
  return { ledger, office, commands }
}

export function close_pos_test(test: PosTest): void {
  set_http_driver(null)
  set_invoke_transport(null)
  test.ledger.close()
}

// Empties the database between tests and signs the demo cashier in again.
export async function reset_pos_test(test: PosTest, signed_in = true): Promise<void> {
  for (const table of ['products', 'categories', 'customers', 'warehouses', 'app_settings']) {
    test.ledger.raw().prepare(`DELETE FROM ${table}`).run()
  }
  test.ledger.clear()
  test.office.reset()
  test.commands.length = 0
  if (signed_in) await sign_in(STORE, TOKEN)
}

// `view` stands in for the sale screen's view when a test composes pieces of
// its own; it must expose `pieces` as PosView does.
export async function mount_pos(view: Component = PosView): Promise<MountedPos> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Blank },
      { path: '/tenant', component: Blank },
      { path: '/login', component: Blank },
      { path: '/pos', component: view },
    ],
  })
  const navigations_ended = track_navigations(router)
  await router.push('/pos')
  await router.isReady()
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    global: { plugins: [router] },
    attachTo: document.body,
  })
  const screen = flat_view((wrapper.findComponent(view).vm as unknown as { pieces: Partial<PosPieces> }).pieces)
  await settle()
  return { wrapper, router, screen, navigations_ended }
}

// Ends what the mount started before the next test empties the database: the
// navigations under way, the screen, then the work it left queued (loads, the
// synchronisation run). A request the test left unanswered would keep that
// work, and the engine's one run, going into the next test: that fails here.
export async function unmount_pos(test: PosTest, mounted: MountedPos | null): Promise<void> {
  if (mounted === null) return
  await mounted.navigations_ended()
  mounted.wrapper.unmount()
  await settle()
  const unanswered = test.office.unanswered()
  if (unanswered.length > 0) throw new Error(`Unanswered at the end of the test: ${unanswered.join(', ')}`)
}

// Lets every database call, request and render that is under way finish,
// with a painted frame on the way (the cache writes wait for one).
export async function settle(): Promise<void> {
  for (let round = 0; round < 5; round++) {
    await flushPromises()
    await new Promise((done) => (round === 1 ? requestAnimationFrame(() => setTimeout(done, 0)) : setTimeout(done, 0)))
  }
  await nextTick()
}
