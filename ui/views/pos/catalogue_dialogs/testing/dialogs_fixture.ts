// Test fixture: the whole sale screen in a memory router, over a real SQLite
// database with a signed-in cashier. The screen's list loads are answered
// from a small catalogue; every other call goes to a recording HTTP fake
// whose answers the test queues, and can be held back to look at a save
// while it runs.
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { set_http_driver, type HttpDriver, type HttpRequest } from '../../../../platform/http'
import { forget_database_handle } from '../../../../store/database'
import { recording_http, type RecordingHttp } from '../../../../api/testing/recording_http'
import { open_test_ledger, sign_in, STORE_A, type TestLedger } from '../../../../sync/testing/ledger_fixture'
import { deferred } from '../../../onboarding/screen_fixture'
import PosView from '../../../PosView.vue'
import type { PosScreen } from '../../usePosScreen'
import type { CustomerDialogView, ProductDialogView } from '../useCatalogueDialogs'

const Blank = defineComponent({ render: () => h('div', { class: 'blank' }) })

export const TOKEN = 'token-abc'

export interface Catalogue {
  products: unknown[]
  categories: unknown[]
  customers: unknown[]
  warehouses: unknown[]
  // A list, or a service failure's bare text.
  units: unknown[] | { failure: string }
}

export function demo_catalogue(): Catalogue {
  return {
    products: [{ id: 10, name: 'قهوة', code: '6281', price: 12, category_id: 4, warehouses: [{ warehouse_id: 1, qty: 5 }] }],
    categories: [
      { id: '7', name: 'حلويات', is_active: 1 },
      { id: 4, name: 'مشروبات', is_active: 1 },
    ],
    customers: [{ id: 1, name: 'عميل نقدي' }],
    warehouses: [{ id: 1, name: 'المستودع الرئيسي' }],
    units: [
      { id: '3', unit_name: 'حبة', unit_code: 'PCS' },
      { id: 5, unit_name: '', unit_code: 'BOX' },
      { id: 6, unit_name: null, unit_code: '', name: 'كرتون' },
    ],
  }
}

const LIST_PATHS: Record<string, keyof Catalogue> = {
  '/pos/products': 'products',
  '/pos/categories': 'categories',
  '/pos/customers': 'customers',
  '/pos/warehouses': 'warehouses',
  '/pos/units': 'units',
}

export interface DialogsScreen {
  wrapper: VueWrapper
  router: Router
  ledger: TestLedger
  catalogue: Catalogue
  // The calls after the list loads, answered in order from its queue.
  http: RecordingHttp
  // Every request the screen made, list loads included.
  requests: HttpRequest[]
  // The screen's state, as the plugged dialogs see it.
  pos: PosScreen
  dialogs: { customer: CustomerDialogView; product: ProductDialogView }
  // Holds the next call to the recording fake until `release` is called.
  hold_next(): { release(): void }
  unmount(): void
}

function answer(request: HttpRequest, status: number, value: unknown) {
  return {
    status,
    statusText: '',
    url: request.url,
    headers: [],
    body: new TextEncoder().encode(JSON.stringify(value)),
  }
}

export async function settle(): Promise<void> {
  for (let k = 0; k < 5; k++) {
    await flushPromises()
    await new Promise((done) => setTimeout(done, 0))
  }
}

export async function open_dialogs_screen(catalogue: Catalogue = demo_catalogue()): Promise<DialogsScreen> {
  forget_database_handle()
  const ledger = await open_test_ledger()
  await sign_in(STORE_A, TOKEN)
  const http = recording_http()
  const requests: HttpRequest[] = []
  const gates: Array<Promise<void>> = []
  const driver: HttpDriver = async (request) => {
    requests.push(request)
    const list = request.method === 'GET' ? LIST_PATHS[request.url] : undefined
    if (list) {
      const value = catalogue[list]
      if (!Array.isArray(value)) throw value.failure
      return answer(request, 200, { success: true, data: value })
    }
    const gate = gates.shift()
    if (gate) await gate
    return http.driver(request)
  }
  set_http_driver(driver)

  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Blank },
      { path: '/tenant', component: Blank },
      { path: '/login', component: Blank },
      { path: '/pos', component: PosView },
    ],
  })
  await router.push('/pos')
  await router.isReady()
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    global: { plugins: [router] },
    attachTo: document.body,
  })
  await settle()
  const view = wrapper.findComponent(PosView)
  const { pos, catalogue_dialogs: dialogs } = view.vm as unknown as Pick<DialogsScreen, 'pos'> & {
    catalogue_dialogs: DialogsScreen['dialogs']
  }
  return {
    wrapper,
    router,
    ledger,
    catalogue,
    http,
    requests,
    pos,
    dialogs,
    hold_next() {
      const gate = deferred<void>()
      gates.push(gate.promise)
      return { release: () => gate.resolve() }
    },
    unmount() {
      wrapper.unmount()
      set_http_driver(null)
      ledger.close()
      forget_database_handle()
    },
  }
}
