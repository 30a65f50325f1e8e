// Whom a cashier's request goes out as, or the line that says why it does not
// go out: the first failing check of its form, else a missing session.
import type { Session } from '../../api'
import type { PosSession } from './usePosSession'

export type Sender = { signed: Session; refusal: null } | { signed: null; refusal: string }

export function request_sender(
  session: Pick<PosSession, 'credentials'>,
  form_refusal: string | null,
  no_session: string,
): Sender {
  if (form_refusal !== null) return { signed: null, refusal: form_refusal }
  const signed = session.credentials()
  return signed ? { signed, refusal: null } : { signed: null, refusal: no_session }
}
