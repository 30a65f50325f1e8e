// The cart of the sale screen: its lines, each within its stock in the chosen
// warehouse, and their totals.
import { computed, ref, toRaw, type Ref, type UnwrapNestedRefs } from 'vue'
import type { Product } from '../../api'
import {
  CART_TEXTS,
  grand_total_of,
  new_cart_line,
  stock_in_warehouse,
  stock_limit_text,
  total_qty_of,
  type CartLine,
} from '../../sale'
import { is_present, number_or_nan, same_id } from '../../values/loose'
import { typed_number } from '../../values/typed_number'
import type { SaleLines } from './sale_lines'

export interface CartInputs {
  warehouse_id: Readonly<Ref<unknown>>
  // The refusals go to the products area's line; emptying the cart clears both lines.
  lines: Pick<SaleLines, 'screen_error' | 'payment_error'>
}

export function useCart({ warehouse_id, lines }: CartInputs) {
  const cart_lines = ref<CartLine[]>([])
  const cart_total_qty = computed(() => total_qty_of(cart_lines.value))
  const cart_grand_total = computed(() => grand_total_of(cart_lines.value))

  function stock_in_selected_warehouse(product: Product | CartLine): number {
    return stock_in_warehouse(product as Product, warehouse_id.value)
  }

  // Looks at the catalogue's current record; a line already made keeps its own copy.
  function add_to_cart(product: Product): void {
    if (!is_present(warehouse_id.value)) {
      lines.screen_error.value = CART_TEXTS.choose_warehouse_first
      return
    }
    const stock = stock_in_selected_warehouse(product)
    if (stock <= 0) {
      lines.screen_error.value = CART_TEXTS.not_in_warehouse
      return
    }
    const line = cart_lines.value.find((l) => same_id(l.id, product.id))
    if (line) {
      if (line.quantity >= stock) {
        lines.screen_error.value = stock_limit_text(stock)
        return
      }
      line.quantity += 1
    } else {
      cart_lines.value.push(new_cart_line(toRaw(product), number_or_nan(warehouse_id.value)))
    }
    lines.screen_error.value = ''
  }

  function increase_cart_line(line: CartLine): void {
    if (!is_present(warehouse_id.value)) return
    const stock = stock_in_selected_warehouse(line)
    if (line.quantity >= stock) {
      lines.screen_error.value = stock_limit_text(stock)
      return
    }
    line.quantity += 1
    lines.screen_error.value = ''
  }

  function decrease_cart_line(line: CartLine): void {
    if (line.quantity <= 1) remove_cart_line(line.id)
    else line.quantity -= 1
  }

  // Answers whether the price was taken as entered; one that is not is 0.
  // A cleared field reads as 0.
  function set_cart_line_price(line: CartLine, text: string): boolean {
    const price = typed_number(text) ?? 0
    if (!Number.isFinite(price) || price < 0) {
      line.price = 0
      return false
    }
    line.price = price
    return true
  }

  function remove_cart_line(product_id: unknown): void {
    cart_lines.value = cart_lines.value.filter((line) => !same_id(line.id, product_id))
  }

  // The cart's "تفريغ" button.
  function clear_cart(): void {
    cart_lines.value = []
    lines.screen_error.value = ''
    lines.payment_error.value = ''
  }

  // After a saved sale: the cart is emptied, the message lines are left alone.
  function empty_cart(): void {
    cart_lines.value = []
  }

  return {
    cart_lines,
    cart_total_qty,
    cart_grand_total,
    stock_in_selected_warehouse,
    add_to_cart,
    increase_cart_line,
    decrease_cart_line,
    set_cart_line_price,
    remove_cart_line,
    clear_cart,
    empty_cart,
  }
}

export type Cart = ReturnType<typeof useCart>

// The cart as the cart panel's template reads it.
export type CartView = UnwrapNestedRefs<Cart>
