// The new-product dialog with its picture and its new-unit box, and the
// screen's unit list, which only this dialog uses (units are never cached).
import { ref, shallowRef } from 'vue'
import { create_product, create_unit, fetch_units, type Product, type Unit } from '../../../api'
import { cache_products } from '../../../store'
import { filled_text, is_present, number_or_nan, same_id } from '../../../values/loose'
import { failure_text } from '../../shared/failure'
import { screen_alive } from '../../shared/screen_alive'
import type { Catalogue } from '../catalogue/useCatalogue'
import type { ProductSearch } from '../catalogue/useProductSearch'
import type { SaleLines } from '../sale_lines'
import { request_sender } from '../request_sender'
import type { PosSession } from '../usePosSession'
import { created_record, id_number, refusal_text, trimmed_or_null } from './records'
import { DIALOG_TEXTS } from './texts'

export interface ProductForm {
  name: string
  code: string
  category_id: number | null
  unit_id: number | null
  price: number | null
  cost: number | null
  stock: number | null
  alert_quantity: number | null
  product_details: string
}

export type ProductNumberField = 'price' | 'cost' | 'stock' | 'alert_quantity'

export interface UnitForm {
  unit_name: string
  unit_code: string
}

function empty_product_form(): ProductForm {
  return {
    name: '',
    code: '',
    category_id: null,
    unit_id: null,
    price: null,
    cost: null,
    stock: null,
    alert_quantity: null,
    product_details: '',
  }
}

function empty_unit_form(): UnitForm {
  return { unit_name: '', unit_code: '' }
}

// What a number field holds: a finite number, or none once it is emptied
// (never 0, never the empty text the field reads as).
export function form_number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

export interface ProductDialogInputs {
  session: Pick<PosSession, 'credentials'>
  // The list the new product joins, the first category offered, and the warehouse it is stocked in.
  catalogue: Pick<Catalogue, 'product_list' | 'category_list' | 'selected_warehouse_id'>
  // The chips switch to the new product's category.
  search: Pick<ProductSearch, 'set_category_filter'>
  // Opening without a warehouse is refused on the products area's line; a saved product is toasted.
  lines: Pick<SaleLines, 'screen_error' | 'screen_success'>
}

export function useProductDialog({ session, catalogue, search, lines }: ProductDialogInputs) {
  const alive = screen_alive()
  // The units offered; only this dialog uses them, and they are never cached.
  const unit_list = shallowRef<Unit[]>([])
  const product_dialog_open = ref(false)
  const product_saving = ref(false)
  const product_error = ref('')
  const product_form = ref<ProductForm>(empty_product_form())
  const product_image_file = shallowRef<File | null>(null)
  const unit_form_visible = ref(false)
  const unit_saving = ref(false)
  const unit_error = ref('')
  const unit_form = ref<UnitForm>(empty_unit_form())
  // Counts the forms: a unit save that ends after its form was replaced
  // leaves the new one alone.
  let form_generation = 0

  async function load_units(): Promise<void> {
    const signed = session.credentials()
    if (!signed) return
    try {
      const answer = await fetch_units(signed.token, signed.domain)
      if (!alive()) return
      if (answer.success === true && Array.isArray(answer.data)) {
        unit_list.value = answer.data
        console.info('Units loaded:', answer.data.length)
      }
    } catch (failure) {
      console.error('Units load error:', failure)
    }
  }

  function reset_unit_form(): void {
    unit_form.value = empty_unit_form()
    unit_error.value = ''
  }

  function reset_product_form(): void {
    form_generation += 1
    product_form.value = empty_product_form()
    product_image_file.value = null
    product_error.value = ''
    unit_form_visible.value = false
    reset_unit_form()
  }

  function open_product_dialog(): void {
    product_error.value = ''
    if (!is_present(catalogue.selected_warehouse_id.value)) {
      lines.screen_error.value = DIALOG_TEXTS.choose_warehouse_first
      return
    }
    reset_product_form()
    // The first entries of the whole lists, whatever chips the screen shows.
    const [category] = catalogue.category_list.value
    if (category) product_form.value.category_id = id_number(category.id)
    const [unit] = unit_list.value
    if (unit) product_form.value.unit_id = id_number(unit.id)
    product_dialog_open.value = true
  }

  function close_product_dialog(): void {
    if (product_saving.value) return
    product_dialog_open.value = false
    reset_product_form()
  }

  // A file the engine gave no media type would go out unlabelled; it is
  // refused here, before anything is sent.
  function pick_product_image(files: ArrayLike<File> | null | undefined): void {
    const file = files && files.length > 0 ? files[0] : null
    if (file && file.type === '') {
      product_image_file.value = null
      product_error.value = DIALOG_TEXTS.image_type_unknown
      return
    }
    product_image_file.value = file
    if (product_error.value === DIALOG_TEXTS.image_type_unknown) product_error.value = ''
  }

  // The plus button: shows or hides the box, keeping what was typed.
  function toggle_unit_form(): void {
    unit_form_visible.value = !unit_form_visible.value
  }

  // The form's checks in order; the first that fails gives the error line.
  function product_check(): string | null {
    const form = product_form.value
    if (form.name.trim() === '') return DIALOG_TEXTS.product_name_required
    if (form.category_id === null) return DIALOG_TEXTS.choose_category
    if (form.unit_id === null) return DIALOG_TEXTS.choose_unit
    if (!Number.isFinite(number_or_nan(catalogue.selected_warehouse_id.value))) return DIALOG_TEXTS.choose_warehouse
    if (form.price === null || form.price < 0) return DIALOG_TEXTS.enter_price
    return null
  }

  async function save_new_product(): Promise<void> {
    if (product_saving.value) return
    product_error.value = ''
    const { signed, refusal } = request_sender(session, product_check(), DIALOG_TEXTS.no_session)
    if (signed === null) {
      product_error.value = refusal
      return
    }
    const form = product_form.value
    // Checked above.
    const category_id = form.category_id as number
    product_saving.value = true
    try {
      const answer = await create_product(signed.token, signed.domain, {
        name: form.name.trim(),
        code: trimmed_or_null(form.code),
        category_id,
        unit_id: form.unit_id as number,
        warehouse_id: number_or_nan(catalogue.selected_warehouse_id.value),
        price: form.price as number,
        cost: form.cost ?? 0,
        stock: form.stock ?? 0,
        alert_quantity: form.alert_quantity ?? 0,
        product_details: trimmed_or_null(form.product_details),
        image: product_image_file.value,
      })
      const product = created_record(answer) as Product | null
      if (product === null) throw new Error(refusal_text(answer, DIALOG_TEXTS.product_failed))
      if (!alive()) return
      const list = catalogue.product_list.value
      const at = list.findIndex((p) => same_id(p.id, product.id))
      catalogue.product_list.value = at >= 0 ? list.map((p, k) => (k === at ? product : p)) : [...list, product]
      // The back office holds the product now: a failed cache write must not
      // invite a second press that would create it (and upload it) twice.
      try {
        await cache_products(catalogue.product_list.value)
      } catch (failure) {
        console.error('Products cache write error:', failure)
      }
      if (!alive()) return
      // An answer without its category still shows the product under the one it was sent with.
      search.set_category_filter(is_present(product.category_id) ? product.category_id : category_id)
      const name = filled_text(product.name) ?? form.name.trim()
      lines.screen_success.value = `${DIALOG_TEXTS.product_added} ${name}`
      product_dialog_open.value = false
      reset_product_form()
      console.info('Product created:', product)
    } catch (failure) {
      console.error('Create product error:', failure)
      if (alive()) product_error.value = failure_text(failure, DIALOG_TEXTS.product_failed)
    } finally {
      product_saving.value = false
    }
  }

  async function save_new_unit(): Promise<void> {
    if (unit_saving.value) return
    unit_error.value = ''
    const unit_name = unit_form.value.unit_name.trim()
    const unit_code = unit_form.value.unit_code.trim()
    const form_refusal =
      unit_name === '' ? DIALOG_TEXTS.unit_name_required : unit_code === '' ? DIALOG_TEXTS.unit_code_required : null
    const { signed, refusal } = request_sender(session, form_refusal, DIALOG_TEXTS.no_session)
    if (signed === null) {
      unit_error.value = refusal
      return
    }
    const generation = form_generation
    const same_form = () => generation === form_generation
    unit_saving.value = true
    try {
      const answer = await create_unit(signed.token, signed.domain, { unit_name, unit_code })
      const unit = created_record(answer) as Unit | null
      if (unit === null) throw new Error(refusal_text(answer, DIALOG_TEXTS.unit_failed))
      if (!alive()) return
      // The unit exists in the back office whatever became of the form.
      if (!unit_list.value.some((u) => same_id(u.id, unit.id))) {
        unit_list.value = [...unit_list.value, unit]
      }
      if (same_form()) {
        product_form.value.unit_id = id_number(unit.id)
        reset_unit_form()
        unit_form_visible.value = false
      }
      console.info('Unit created:', unit)
    } catch (failure) {
      console.error('Create unit error:', failure)
      if (alive() && same_form()) unit_error.value = failure_text(failure, DIALOG_TEXTS.unit_failed)
    } finally {
      unit_saving.value = false
    }
  }

  return {
    unit_list,
    product_dialog_open,
    product_saving,
    product_error,
    product_form,
    product_image_file,
    unit_form_visible,
    unit_saving,
    unit_error,
    unit_form,
    load_units,
    open_product_dialog,
    close_product_dialog,
    reset_product_form,
    pick_product_image,
    toggle_unit_form,
    save_new_product,
    reset_unit_form,
    save_new_unit,
  }
}

export type ProductDialog = ReturnType<typeof useProductDialog>
