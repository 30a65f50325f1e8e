// What the products area lists: the chosen warehouse's products, the chips of
// their categories, and the search over them. A change of warehouse starts
// the search and the chips over.
import { computed, onUnmounted, ref, watch, type Ref, type UnwrapNestedRefs } from 'vue'
import type { Category, Product } from '../../../api'
import {
  matched_products,
  narrows,
  search_entries,
  search_index,
  search_matches,
  search_query,
  stock_in_warehouse,
  visible_categories,
  warehouse_products as products_of_warehouse,
  type SearchEntry,
  type SearchIndex,
  type SearchQuery,
} from '../../../sale/catalogue'
import { is_present } from '../../../values/loose'
import { screen_alive } from '../../shared/screen_alive'
import { after_paint } from '../after_paint'

export interface ProductSearchInputs {
  products: Readonly<Ref<readonly Product[]>>
  categories: Readonly<Ref<readonly Category[]>>
  warehouse_id: Readonly<Ref<unknown>>
}

export function useProductSearch({ products, categories, warehouse_id }: ProductSearchInputs) {
  const alive = screen_alive()
  const search_text = ref('')
  // The text the shown results are for (see `search_after_paint`).
  const searched_text = ref('')
  const category_filter = ref<unknown>(null)

  const warehouse_products = computed(() => products_of_warehouse(products.value, warehouse_id.value))
  const visible_category_list = computed(() => visible_categories(categories.value, warehouse_products.value))

  // The search's lower-cased texts of a list: the list shows without them
  // (tens of thousands of products take tens of milliseconds to index), so
  // they are made after the frame that shows it, or by a search that comes
  // sooner. Kept for one list at a time.
  let indexed: { list: readonly Product[]; index: SearchIndex } | null = null
  function index_of(list: readonly Product[]): SearchIndex {
    if (indexed?.list !== list) indexed = { list, index: search_index(search_entries(list)) }
    return indexed.index
  }
  const index_after_paint = after_paint(() => {
    if (alive()) index_of(warehouse_products.value)
  })
  watch(warehouse_products, (list) => {
    if (list.length > 0) index_after_paint.request()
  })
  onUnmounted(() => index_after_paint.cancel())

  // The search box shows each key at once; the search follows after the
  // frame that shows it, with the newest text, so a large catalogue never
  // holds a letter back.
  const search_after_paint = after_paint(() => {
    if (alive()) searched_text.value = search_text.value
  })
  watch(search_text, () => search_after_paint.request(), { flush: 'sync' })
  onUnmounted(() => search_after_paint.cancel())

  // The last search, so that a longer query narrows its result.
  let last_search: { base: SearchIndex; query: SearchQuery; found: readonly SearchEntry[] } | null = null
  const filtered_products = computed<readonly Product[]>(() => {
    const list = warehouse_products.value
    const query = search_query(searched_text.value, category_filter.value)
    if (query.text === '' && query.category === null) return list
    const base = index_of(list)
    const earlier = last_search
    const within = earlier && earlier.base === base && narrows(query, earlier.query) ? earlier.found : null
    const found = search_matches(base, query, within)
    last_search = { base, query, found }
    return matched_products(base, found)
  })

  watch(
    warehouse_id,
    (id) => {
      category_filter.value = null
      search_text.value = ''
      searched_text.value = ''
      console.info('POS warehouse changed:', { warehouse_id: id, products: warehouse_products.value.length })
    },
    { flush: 'sync' },
  )

  function set_category_filter(id: unknown): void {
    category_filter.value = is_present(id) ? id : null
  }

  function is_product_available(product: Product): boolean {
    return is_present(warehouse_id.value) && stock_in_warehouse(product, warehouse_id.value) > 0
  }

  return {
    search_text,
    category_filter,
    warehouse_products,
    visible_categories: visible_category_list,
    filtered_products,
    set_category_filter,
    is_product_available,
  }
}

export type ProductSearch = ReturnType<typeof useProductSearch>

// The search as the products area's template reads it.
export type ProductSearchView = UnwrapNestedRefs<ProductSearch>
