// The dialog's openings as a counter: the frame empties a section's lines at
// every opening and closing, and an operation that ends after that must not
// write its line into the dialog as it is now.
export function line_epoch() {
  let epoch = 0
  return {
    // Call where the frame empties the lines.
    next(): void {
      epoch++
    },
    // Taken when an operation starts; answers whether its lines may still be written.
    start(): () => boolean {
      const started = epoch
      return () => started === epoch
    },
  }
}
