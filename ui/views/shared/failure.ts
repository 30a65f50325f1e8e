// What a screen shows for a failure: an error's own message when it has one,
// else the screen's fixed sentence. A bare text (a shell service's refusal)
// has no message, so the cashier sees the sentence and the text stays in the log.
export function failure_text(failure: unknown, fallback: string): string {
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const message = (failure as { message: unknown }).message
    if (typeof message === 'string' && message !== '') return message
  }
  return fallback
}
