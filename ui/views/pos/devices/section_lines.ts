// A device section's error and success lines, and the dialog's openings as a
// counter: the frame empties the lines at every opening and closing, and an
// operation that ends after that must not write its line into the dialog as
// it is now.
import { ref } from 'vue'

export function section_lines() {
  let epoch = 0
  const error = ref('')
  const success = ref('')

  // Taken when an operation starts; answers whether its lines may still be written.
  function start(): () => boolean {
    const started = epoch
    return () => started === epoch
  }

  // Where the frame empties the lines.
  function clear_lines(): void {
    epoch++
    error.value = ''
    success.value = ''
  }

  // A button's action starts on empty lines.
  function start_action(): () => boolean {
    error.value = ''
    success.value = ''
    return start()
  }

  return { error, success, start, clear_lines, start_action }
}
