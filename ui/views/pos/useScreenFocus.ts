// Where the keyboard focus goes as the sale screen's dialogs come and go. A
// barcode scanner types into whatever holds the focus, so once no dialog is
// left open it is back in the search box, and a dialog that comes on top
// takes it into its first field. Only the topmost dialog takes it: one that
// opens beneath another (F2 under the product dialog) leaves it alone until
// the one above it closes.
import { nextTick, watch } from 'vue'

export const SEARCH_FIELD = '#pos-search'

export interface FocusLayer {
  open: () => boolean
  // Stacking order (LAYERS); the highest open one holds the focus.
  layer: number
  // The dialog's element, and the field in it that takes the focus.
  dialog: string
  field: string
  // False while the field is not drawn (the payment dialog's loading state).
  ready?: () => boolean
}

// The first control of a dialog without a field of its own.
const ANY_FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])'

// Without scrolling: the products area stays where the cashier left it.
export function focus_search(): void {
  document.querySelector<HTMLElement>(SEARCH_FIELD)?.focus({ preventScroll: true })
}

function focus_field(layer: FocusLayer): void {
  const dialog = document.querySelector(layer.dialog)
  if (!dialog) return
  const field = dialog.querySelector<HTMLElement>(`${layer.field}:not([disabled])`) ?? dialog.querySelector<HTMLElement>(ANY_FIELD)
  if (!field) return
  field.focus()
  // What the field holds (the preset amount) is replaced by what is typed.
  if (field instanceof HTMLInputElement) field.select()
}

export function useScreenFocus(layers: readonly FocusLayer[]): void {
  function top(): FocusLayer | null {
    let found: FocusLayer | null = null
    for (const layer of layers) if (layer.open() && (found === null || layer.layer >= found.layer)) found = layer
    return found
  }
  const is_ready = (layer: FocusLayer) => layer.ready?.() !== false
  watch(
    // Changes only when the dialog on top, or whether its field is drawn, does.
    () => {
      const layer = top()
      return layer === null ? '' : `${layer.dialog}|${String(is_ready(layer))}`
    },
    // Once the flush that draws or removes the dialogs has ended: the fields'
    // own hooks in it set their values, which would move the caret again.
    () =>
      nextTick(() => {
        const layer = top()
        if (layer === null) focus_search()
        else if (is_ready(layer)) focus_field(layer)
      }),
    { flush: 'post' },
  )
}
