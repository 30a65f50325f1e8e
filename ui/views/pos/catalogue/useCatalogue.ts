// The sale screen's four lists (products, categories, customers and
// warehouses), each the stored copy first and then the back office's, and
// the two choices their rules govern: the warehouse, and the customer preset
// for the sale.
import { computed, ref, shallowRef } from 'vue'
import {
  fetch_categories,
  fetch_customers,
  fetch_products,
  fetch_warehouses,
  type Category,
  type Customer,
  type Product,
  type Warehouse,
} from '../../../api'
import {
  cache_categories,
  cache_customers,
  cache_products,
  cache_warehouses,
  load_cached_categories,
  load_cached_customers,
  load_cached_products,
  load_cached_warehouses,
  load_first_cached_products,
} from '../../../store'
import { is_present, same_id } from '../../../values/loose'
import { failure_text } from '../../shared/failure'
import { screen_alive } from '../../shared/screen_alive'
import type { SaleLines } from '../sale_lines'
import type { PosSession } from '../usePosSession'
import { load_cached_lists, type CachedList, type ListLoad } from './cached_lists'

export const CATALOGUE_TEXTS = {
  products_failed: 'تعذر تحميل المنتجات',
  checkout_data_failed: 'تعذر تحميل بيانات البيع',
} as const

// Stored products read ahead of the rest when the screen shows none yet.
const FIRST_SCREENFUL = 500

export interface CatalogueInputs {
  session: Pick<PosSession, 'credentials'>
  // The products' failure goes to the products area, the checkout lists' to the payment dialog.
  lines: Pick<SaleLines, 'screen_error' | 'payment_error'>
}

export function useCatalogue({ session, lines }: CatalogueInputs) {
  const alive = screen_alive()
  // Replaced whole, never changed in place.
  const product_list = shallowRef<Product[]>([])
  const category_list = shallowRef<Category[]>([])
  const customer_list = shallowRef<Customer[]>([])
  const warehouses = shallowRef<Warehouse[]>([])
  const warehouse_choice = ref<Warehouse['id'] | null>(null)
  const selected_customer_id = ref<Customer['id'] | null>(null)
  const products_loading = ref(false)
  const checkout_data_loading = ref(false)

  function choose_warehouse(id: Warehouse['id'] | null): void {
    const before = warehouse_choice.value
    if (before === id || (is_present(before) && same_id(before, id))) return
    warehouse_choice.value = id
  }

  // The warehouse rules hold on every assignment of the list, at once.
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

  const current_warehouse = computed(
    () => warehouse_list.value.find((w) => same_id(w.id, selected_warehouse_id.value)) ?? null,
  )

  // A screen that shows nothing yet gets a screenful at once; tens of
  // thousands of stored products take a while longer to read. An empty
  // screenful is an empty table: there is nothing more to read.
  async function read_stored_products(): Promise<Product[]> {
    const first = product_list.value.length === 0 ? await load_first_cached_products(FIRST_SCREENFUL) : null
    if (!alive()) return []
    if (first && first.length > 0) product_list.value = first
    return first && first.length < FIRST_SCREENFUL ? first : load_cached_products()
  }

  const products: CachedList<Product> = {
    what: 'Products',
    read_cache: read_stored_products,
    fetch: (signed) => fetch_products(signed.token, signed.domain),
    write_cache: cache_products,
    show: (list) => void (product_list.value = list),
    success_needed: true,
    cached_line: 'Products loaded from SQLite:',
    answered_line: 'Products synced from API:',
  }

  const categories: CachedList<Category> = {
    what: 'Categories',
    read_cache: load_cached_categories,
    fetch: (signed) => fetch_categories(signed.token, signed.domain),
    write_cache: cache_categories,
    show: (list) => void (category_list.value = list),
    success_needed: true,
    cached_line: 'Categories loaded from SQLite:',
    answered_line: 'Categories synced:',
  }

  const customers: CachedList<Customer> = {
    what: 'Customers',
    read_cache: load_cached_customers,
    fetch: (signed) => fetch_customers(signed.token, signed.domain),
    write_cache: cache_customers,
    show: (list) => void (customer_list.value = list),
    success_needed: false,
  }

  const stored_warehouses: CachedList<Warehouse> = {
    what: 'Warehouses',
    read_cache: load_cached_warehouses,
    fetch: (signed) => fetch_warehouses(signed.token, signed.domain),
    write_cache: cache_warehouses,
    show: (list) => void (warehouse_list.value = list),
    success_needed: false,
  }

  const road = (unavailable_line: string) => ({ alive, credentials: session.credentials, unavailable_line })

  // Also the refresh and retry buttons. The refresh waits for the cache write.
  async function load_products(): Promise<void> {
    lines.screen_error.value = ''
    products_loading.value = true
    try {
      const loaded = await load_cached_lists([products], road('Products API unavailable, using SQLite:'))
      // The back office's failure is the loader's only while nothing is shown.
      if (loaded.unavailable !== undefined && alive() && product_list.value.length === 0) throw loaded.unavailable
      await loaded.write_back()
    } catch (failure) {
      console.error('Products error:', failure)
      if (alive()) lines.screen_error.value = failure_text(failure, CATALOGUE_TEXTS.products_failed)
    } finally {
      if (alive()) products_loading.value = false
    }
  }

  async function load_categories(): Promise<void> {
    try {
      const loaded = await load_cached_lists([categories], road('Categories API unavailable, using SQLite:'))
      await loaded.write_back()
    } catch (failure) {
      console.error('Categories load error:', failure)
    }
  }

  // The customers and warehouses of the payment dialog, which waits for the
  // lists, not for their write to the cache.
  async function load_checkout_data(): Promise<void> {
    checkout_data_loading.value = true
    let loaded: ListLoad | null = null
    try {
      loaded = await load_cached_lists([customers, stored_warehouses], road('Checkout API unavailable, using SQLite:'))
      if (!alive()) return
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
      if (alive()) lines.payment_error.value = failure_text(failure, CATALOGUE_TEXTS.checkout_data_failed)
    } finally {
      if (alive()) checkout_data_loading.value = false
    }
    await loaded?.write_back()
  }

  return {
    product_list,
    category_list,
    customer_list,
    warehouse_list,
    selected_warehouse_id,
    selected_customer_id,
    current_warehouse,
    products_loading,
    checkout_data_loading,
    load_products,
    load_categories,
    load_checkout_data,
  }
}

export type Catalogue = ReturnType<typeof useCatalogue>
