// The sale screen's message lines. Several pieces write each of them, so
// each piece is handed the lines it writes: the products area's error line,
// the success toast, and the payment dialog's error line.
import { ref, type Ref } from 'vue'

export interface SaleLines {
  screen_error: Ref<string>
  screen_success: Ref<string>
  payment_error: Ref<string>
}

export function sale_lines(): SaleLines {
  return { screen_error: ref(''), screen_success: ref(''), payment_error: ref('') }
}
