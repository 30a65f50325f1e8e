// What a screen shows for a failure: an error's own message when it has one,
// else the screen's fixed sentence. A bare text (a shell service's refusal)
// has no message, so the cashier sees the sentence and the text stays in the log.
import { carried_message } from '../../values/loose'

export function failure_text(failure: unknown, fallback: string): string {
  return carried_message(failure) || fallback
}
