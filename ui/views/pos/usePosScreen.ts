// State and operations of the sale screen: the restored session, the lists
// (cache first, then the back office), the warehouse choice, search and chips,
// the cart, reprint, sign-out, the keys, the reconnect and the frame of the
// device-settings dialog. The checkout, the catalogue dialogs and the device
// sections plug in through `plug` (see plugins.ts).
//
// Everything lives per mount; an operation that ends after the screen was
// left drops its results.
import { computed, onMounted, onUnmounted, ref, shallowRef, watch } from 'vue'
import { useRouter } from 'vue-router'
import {
  fetch_categories,
  fetch_customers,
  fetch_products,
  fetch_sale_receipt,
  fetch_warehouses,
  type Category,
  type Customer,
  type Product,
  type ReceiptData,
  type Unit,
  type Warehouse,
} from '../../api'
import { print_receipt } from '../../receipt'
import {
  cache_categories,
  cache_customers,
  cache_products,
  cache_warehouses,
  clear_auth_session,
  get_auth_session,
  load_cached_categories,
  load_cached_customers,
  load_cached_products,
  load_cached_warehouses,
  load_first_cached_products,
} from '../../store'
import { get_last_synced_sale, sync_pending_sales } from '../../sync'
import { as_record, filled_text } from '../shared/answer'
import { failure_text } from '../shared/failure'
import { field_number, format_two_decimals, is_present, number_or_nan, same_id } from '../shared/numbers'
import { after_paint, painted } from './after_paint'
import { cart_total_price, cart_total_qty, new_cart_line, type CartLine } from './cart'
import {
  matched_products,
  narrows,
  product_display_name,
  search_entries,
  search_index,
  search_matches,
  search_query,
  stock_in_warehouse,
  visible_categories,
  warehouse_entries,
  type SearchEntry,
  type SearchIndex,
  type SearchQuery,
} from './catalogue'
import { plug_board, type Load } from './plugins'

export const POS_TEXTS = {
  choose_warehouse_first: 'اختر المستودع أولاً',
  not_in_warehouse: 'المنتج غير متوفر في المستودع المحدد',
  stock_limit: 'الكمية المتوفرة',
  products_failed: 'تعذر تحميل المنتجات',
  checkout_data_failed: 'تعذر تحميل بيانات البيع',
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  nothing_to_reprint: 'لا توجد فاتورة سابقة لهذا المتجر قابلة لإعادة الطباعة',
  receipt_failed: 'تعذر تحميل الإيصال',
  reprint_failed: 'تعذر إعادة طباعة آخر فاتورة',
  reprinted: 'تمت إعادة طباعة الفاتورة',
} as const

export type PaymentMode = 'Cash' | 'Credit Card' | 'Gift Card' | 'Deposit'

// Stored products read ahead of the rest when the screen shows none yet.
const FIRST_SCREENFUL = 500

// Web-storage keys of an earlier version, removed at sign-out.
const LEGACY_SESSION_KEYS = ['velmora_token', 'velmora_user', 'velmora_tenant']

function forget_web_storage(keys: readonly string[]): void {
  try {
    for (const key of keys) globalThis.localStorage?.removeItem(key)
  } catch (failure) {
    console.warn('Web storage unavailable:', failure)
  }
}

function text_or_empty(value: unknown): string {
  return is_present(value) ? String(value) : ''
}

export function usePosScreen() {
  const router = useRouter()
  const { board, plug } = plug_board()
  let alive = true

  // Session
  const current_token = ref('')
  const current_domain = ref('')

  // Lists: replaced whole, never changed in place.
  const product_list = shallowRef<Product[]>([])
  const category_list = shallowRef<Category[]>([])
  const customer_list = shallowRef<Customer[]>([])
  const unit_list = shallowRef<Unit[]>([])
  const warehouses = shallowRef<Warehouse[]>([])
  const warehouse_choice = ref<Warehouse['id'] | null>(null)

  // Cart and choices
  const cart_lines = ref<CartLine[]>([])
  const search_text = ref('')
  // The text the shown results are for (see `search_after_paint`).
  const searched_text = ref('')
  const category_filter = ref<unknown>(null)
  const selected_customer_id = ref<Customer['id'] | null>(null)
  const selected_payment_mode = ref<PaymentMode>('Cash')
  const entered_paid_amount = ref<number | ''>(0)
  const entered_payment_note = ref('')
  const payment_dialog_open = ref(false)
  const payment_error = ref('')

  // Busy flags and message lines. `screen_busy` is the products' loading and
  // the sale's saving together; the payment dialog follows the sale's only,
  // so a catalogue reload never freezes it.
  const products_loading = ref(false)
  const sale_saving = ref(false)
  const screen_busy = computed(() => products_loading.value || sale_saving.value)
  const checkout_data_loading = ref(false)
  const screen_error = ref('')
  const screen_success = ref('')
  const reprinting = ref(false)
  const device_settings_open = ref(false)

  // The warehouse rules hold on every assignment, at once.
  function choose_warehouse(id: Warehouse['id'] | null): void {
    const before = warehouse_choice.value
    if (before === id || (is_present(before) && same_id(before, id))) return
    warehouse_choice.value = id
    category_filter.value = null
    search_text.value = ''
    searched_text.value = ''
    console.info('POS warehouse changed:', { warehouse_id: id, products: warehouse_products.value.length })
  }

  function apply_warehouse_rules(list: readonly Warehouse[]): void {
    if (list.length === 0) {
      choose_warehouse(null)
    } else if (list.length === 1 && !is_present(warehouse_choice.value)) {
      const only = list[0]
      choose_warehouse(only.id)
      console.info('Only warehouse selected automatically:', { id: only.id, name: only.name })
    } else if (is_present(warehouse_choice.value) && !list.some((w) => same_id(w.id, warehouse_choice.value))) {
      choose_warehouse(null)
    }
  }

  const warehouse_list = computed<Warehouse[]>({
    get: () => warehouses.value,
    set: (list) => {
      warehouses.value = list
      apply_warehouse_rules(list)
    },
  })

  const selected_warehouse_id = computed<Warehouse['id'] | null>({
    get: () => warehouse_choice.value,
    set: (id) => choose_warehouse(id),
  })

  // Derived lists
  const current_warehouse = computed(
    () => warehouse_list.value.find((w) => same_id(w.id, selected_warehouse_id.value)) ?? null,
  )
  const entries = computed(() => search_entries(product_list.value))
  const stocked_entries = computed(() => warehouse_entries(entries.value, selected_warehouse_id.value))
  const warehouse_index = computed(() => search_index(stocked_entries.value))
  const warehouse_products = computed(() => warehouse_index.value.products)
  const visible_category_list = computed(() => visible_categories(category_list.value, warehouse_products.value))
  // The search box shows each key at once; the search follows after the
  // frame that shows it, with the newest text, so a large catalogue never
  // holds a letter back.
  const search_after_paint = after_paint(() => {
    if (alive) searched_text.value = search_text.value
  })
  watch(search_text, () => search_after_paint.request(), { flush: 'sync' })
  // The last search, so that a longer query narrows its result.
  let last_search: { base: SearchIndex; query: SearchQuery; found: readonly SearchEntry[] } | null = null
  const filtered_entries = computed(() => {
    const base = warehouse_index.value
    const query = search_query(searched_text.value, category_filter.value)
    const earlier = last_search
    const within = earlier && earlier.base === base && narrows(query, earlier.query) ? earlier.found : null
    const found = search_matches(base, query, within)
    last_search = { base, query, found }
    return found
  })
  const filtered_products = computed(() => matched_products(warehouse_index.value, filtered_entries.value))

  // Totals
  const total_qty = computed(() => cart_total_qty(cart_lines.value))
  const total_price = computed(() => cart_total_price(cart_lines.value))
  const grand_total = computed(() => total_price.value)

  function stock_in_selected_warehouse(product: Product | CartLine): number {
    return stock_in_warehouse(product as Product, selected_warehouse_id.value)
  }

  function is_product_available(product: Product): boolean {
    return is_present(selected_warehouse_id.value) && stock_in_selected_warehouse(product) > 0
  }

  // Session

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

  async function leave_for(path: '/login' | '/tenant'): Promise<void> {
    if (alive) await router.replace(path)
  }

  function signed_in(): boolean {
    return current_token.value !== '' && current_domain.value !== ''
  }

  // Loaders: the stored copy at once, then the back office's, shown as soon as
  // it is read and written back after it.

  // Lists the back office answered are written to the cache once the screen
  // has painted them: tens of thousands of products take a second to write,
  // and the cashier sells meanwhile. A write that fails (a full disk, a locked
  // file) is logged and the list stays shown. A list that comes after the
  // screen was left is dropped unwritten: the cache may belong to another
  // store by then.
  async function write_back(writes: ReadonlyArray<[string, () => Promise<void>]>): Promise<void> {
    if (!alive) return
    await painted()
    for (const [what, write] of writes) {
      if (!alive) return
      try {
        await write()
      } catch (failure) {
        console.error(`${what} cache write error:`, failure)
      }
    }
  }

  async function load_products(): Promise<void> {
    screen_error.value = ''
    products_loading.value = true
    try {
      // A screen that shows nothing yet gets a screenful at once; tens of
      // thousands of stored products take a while longer to read. An empty
      // screenful is an empty table: there is nothing more to read.
      const first = product_list.value.length === 0 ? await load_first_cached_products(FIRST_SCREENFUL) : null
      if (!alive) return
      if (first && first.length > 0) product_list.value = first
      const cached = first && first.length < FIRST_SCREENFUL ? first : await load_cached_products()
      if (!alive) return
      if (cached.length > 0) {
        product_list.value = cached
        console.info('Products loaded from SQLite:', cached.length)
      }
      if (!signed_in()) return
      try {
        const answer = await fetch_products(current_token.value, current_domain.value)
        if (!alive) return
        const answered = answer.data
        if (answer.success === true && Array.isArray(answered)) {
          product_list.value = answered
          console.info('Products synced from API:', answered.length)
          await write_back([['Products', () => cache_products(answered)]])
        }
      } catch (failure) {
        console.warn('Products API unavailable, using SQLite:', failure)
        if (alive && product_list.value.length === 0) throw failure
      }
    } catch (failure) {
      console.error('Products error:', failure)
      if (alive) screen_error.value = failure_text(failure, POS_TEXTS.products_failed)
    } finally {
      if (alive) products_loading.value = false
    }
  }

  async function load_categories(): Promise<void> {
    try {
      const cached = await load_cached_categories()
      if (!alive) return
      if (cached.length > 0) {
        category_list.value = cached
        console.info('Categories loaded from SQLite:', cached.length)
      }
      if (!signed_in()) return
      try {
        const answer = await fetch_categories(current_token.value, current_domain.value)
        if (!alive) return
        const answered = answer.data
        if (answer.success === true && Array.isArray(answered)) {
          category_list.value = answered
          console.info('Categories synced:', answered.length)
          await write_back([['Categories', () => cache_categories(answered)]])
        }
      } catch (failure) {
        console.warn('Categories API unavailable, using SQLite:', failure)
      }
    } catch (failure) {
      console.error('Categories load error:', failure)
    }
  }

  // The payment dialog waits for the lists, not for their write to the cache.
  async function load_checkout_data(): Promise<void> {
    checkout_data_loading.value = true
    const writes: Array<[string, () => Promise<void>]> = []
    try {
      const [customers, stored_warehouses] = await Promise.all([load_cached_customers(), load_cached_warehouses()])
      if (!alive) return
      if (customers.length > 0) customer_list.value = customers
      if (stored_warehouses.length > 0) warehouse_list.value = stored_warehouses
      if (signed_in()) {
        try {
          const [customer_answer, warehouse_answer] = await Promise.all([
            fetch_customers(current_token.value, current_domain.value),
            fetch_warehouses(current_token.value, current_domain.value),
          ])
          if (!alive) return
          const answered_customers = Array.isArray(customer_answer.data) ? customer_answer.data : null
          const answered_warehouses = Array.isArray(warehouse_answer.data) ? warehouse_answer.data : null
          if (answered_customers) {
            customer_list.value = answered_customers
            writes.push(['Customers', () => cache_customers(answered_customers)])
          }
          if (answered_warehouses) {
            warehouse_list.value = answered_warehouses
            writes.push(['Warehouses', () => cache_warehouses(answered_warehouses)])
          }
        } catch (failure) {
          console.warn('Checkout API unavailable, using SQLite:', failure)
          if (!alive) return
        }
      }
      if (customer_list.value.length > 0 && !is_present(selected_customer_id.value)) {
        selected_customer_id.value = customer_list.value[0].id
      }
      if (warehouse_list.value.length === 1 && !is_present(selected_warehouse_id.value)) {
        selected_warehouse_id.value = warehouse_list.value[0].id
      }
      console.info('Checkout data ready:', {
        customers: customer_list.value.length,
        warehouses: warehouse_list.value.length,
        selected_warehouse: selected_warehouse_id.value,
      })
    } catch (failure) {
      console.error('Checkout data error:', failure)
      if (alive) payment_error.value = failure_text(failure, POS_TEXTS.checkout_data_failed)
    } finally {
      if (alive) checkout_data_loading.value = false
    }
    if (writes.length > 0) await write_back(writes)
  }

  // Catalogue and cart

  function set_category_filter(id: unknown): void {
    category_filter.value = is_present(id) ? id : null
  }

  function stock_limit_text(stock: number): string {
    return `${POS_TEXTS.stock_limit} ${String(stock)}`
  }

  function add_to_cart(product: Product): void {
    if (!is_present(selected_warehouse_id.value)) {
      screen_error.value = POS_TEXTS.choose_warehouse_first
      return
    }
    const stock = stock_in_selected_warehouse(product)
    if (stock <= 0) {
      screen_error.value = POS_TEXTS.not_in_warehouse
      return
    }
    const line = cart_lines.value.find((l) => same_id(l.id, product.id))
    if (line) {
      if (line.quantity >= stock) {
        screen_error.value = stock_limit_text(stock)
        return
      }
      line.quantity += 1
    } else {
      cart_lines.value.push(new_cart_line(product, number_or_nan(selected_warehouse_id.value)))
    }
    screen_error.value = ''
  }

  function increase_cart_line(line: CartLine): void {
    if (!is_present(selected_warehouse_id.value)) return
    const stock = stock_in_selected_warehouse(line)
    if (line.quantity >= stock) {
      screen_error.value = stock_limit_text(stock)
      return
    }
    line.quantity += 1
    screen_error.value = ''
  }

  function decrease_cart_line(line: CartLine): void {
    if (line.quantity <= 1) remove_cart_line(line.id)
    else line.quantity -= 1
  }

  function set_cart_line_price(line: CartLine, text: string): void {
    const price = field_number(text)
    if (!Number.isFinite(price) || price < 0) {
      line.price = 0
      return
    }
    line.price = price
    if (selected_payment_mode.value === 'Cash') entered_paid_amount.value = grand_total.value
  }

  function remove_cart_line(product_id: unknown): void {
    cart_lines.value = cart_lines.value.filter((line) => !same_id(line.id, product_id))
  }

  function clear_cart(): void {
    cart_lines.value = []
    screen_error.value = ''
    payment_error.value = ''
  }

  // Reprint of the store's last synchronised sale

  async function reprint_last_sale(): Promise<void> {
    if (reprinting.value) return
    screen_error.value = ''
    screen_success.value = ''
    reprinting.value = true
    try {
      const session = await get_auth_session()
      if (!session || !session.token || !session.domain || !is_present(session.tenant_id) || session.tenant_id === '') {
        throw new Error(POS_TEXTS.no_session)
      }
      const tenant_id = String(session.tenant_id)
      const domain = String(session.domain)
      const sale = await get_last_synced_sale(tenant_id, domain)
      if (!sale || !is_present(sale.server_id)) throw new Error(POS_TEXTS.nothing_to_reprint)
      const server_id = Number(sale.server_id)
      console.info('Reprinting sale:', { local_id: sale.id, server_id, tenant_id, domain })
      const answer = await fetch_sale_receipt(session.token, domain, server_id)
      const receipt = as_record(answer?.data)
      if (answer?.success !== true || receipt === null) {
        throw new Error(filled_text(answer?.message) ?? POS_TEXTS.receipt_failed)
      }
      await print_receipt(receipt as ReceiptData)
      if (!alive) return
      const reference = filled_text(as_record(receipt.sale)?.reference_no)
      screen_success.value = `${POS_TEXTS.reprinted} ${reference ?? `#${server_id}`}`
    } catch (failure) {
      console.error('Reprint last sale error:', failure)
      if (alive) screen_error.value = failure_text(failure, POS_TEXTS.reprint_failed)
    } finally {
      if (alive) reprinting.value = false
    }
  }

  // Sign-out: the stored store stays, so the login screen follows.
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

  // Reloads and keys

  function run_plugged(loads: readonly Load[]): Array<Promise<void>> {
    return loads.map((load) =>
      load().catch((failure: unknown) => console.error('Sale screen load error:', failure)),
    )
  }

  async function handle_online(): Promise<void> {
    console.info('Internet connection restored')
    await sync_pending_sales()
    if (!alive) return
    await Promise.all([load_products(), load_categories(), load_checkout_data(), ...run_plugged(board.online_reloads)])
  }

  function open_payment_dialog(): Promise<void> {
    return board.payment_dialog?.open() ?? Promise.resolve()
  }

  function close_payment_dialog(): void {
    board.payment_dialog?.close()
  }

  function handle_keydown(event: KeyboardEvent): void {
    if (event.key === 'Escape' && payment_dialog_open.value && !sale_saving.value) {
      close_payment_dialog()
    } else if (event.key === 'F2' && cart_lines.value.length > 0 && !payment_dialog_open.value) {
      event.preventDefault()
      void open_payment_dialog()
    }
  }

  function open_product_dialog(): void {
    board.open_product_dialog?.()
  }

  function open_customer_dialog(): void {
    board.open_customer_dialog?.()
  }

  // Device-settings dialog frame

  async function open_device_settings(): Promise<void> {
    for (const section of board.device_sections) section.clear_lines()
    await Promise.all(run_plugged(board.device_sections.flatMap((section) => section.opening_loads)))
    if (alive) device_settings_open.value = true
  }

  function close_device_settings(): void {
    if (board.device_sections.some((section) => section.holds_open?.() === true)) return
    device_settings_open.value = false
    for (const section of board.device_sections) section.clear_lines()
  }

  // Mount sequence

  const on_online = () => void handle_online()
  let listening = false

  async function mount(): Promise<void> {
    if (!(await restore_pos_session())) return
    await Promise.all([load_products(), load_categories(), load_checkout_data(), ...run_plugged(board.mount_loads)])
    // The run belongs to the ledger, not to the screen: it starts even when
    // the screen was left meanwhile, or pending sales would wait for the next
    // trigger. It can take minutes with a slow back office; the keys and the
    // reconnect do not wait for it.
    const run = sync_pending_sales()
    if (alive) {
      window.addEventListener('keydown', handle_keydown)
      window.addEventListener('online', on_online)
      listening = true
    }
    await run
  }

  onMounted(() => void mount())
  onUnmounted(() => {
    alive = false
    search_after_paint.cancel()
    if (listening) {
      window.removeEventListener('keydown', handle_keydown)
      window.removeEventListener('online', on_online)
    }
  })

  return {
    plug,
    // state
    current_token,
    current_domain,
    product_list,
    category_list,
    customer_list,
    warehouse_list,
    unit_list,
    cart_lines,
    search_text,
    category_filter,
    selected_warehouse_id,
    selected_customer_id,
    selected_payment_mode,
    entered_paid_amount,
    entered_payment_note,
    payment_dialog_open,
    payment_error,
    products_loading,
    sale_saving,
    screen_busy,
    checkout_data_loading,
    screen_error,
    screen_success,
    reprinting,
    device_settings_open,
    // derived
    current_warehouse,
    warehouse_products,
    visible_categories: visible_category_list,
    filtered_products,
    cart_total_qty: total_qty,
    cart_total_price: total_price,
    cart_grand_total: grand_total,
    stock_in_selected_warehouse,
    is_product_available,
    product_display_name,
    format_two_decimals,
    is_alive: () => alive,
    // operations
    restore_pos_session,
    load_products,
    load_categories,
    load_checkout_data,
    set_category_filter,
    add_to_cart,
    increase_cart_line,
    decrease_cart_line,
    set_cart_line_price,
    remove_cart_line,
    clear_cart,
    reprint_last_sale,
    sign_out,
    handle_online,
    handle_keydown,
    open_payment_dialog,
    close_payment_dialog,
    open_product_dialog,
    open_customer_dialog,
    open_device_settings,
    close_device_settings,
  }
}

export type PosScreen = ReturnType<typeof usePosScreen>
