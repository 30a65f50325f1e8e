// The receipt of a sale the back office accepted, for the synchronisation run
// and the reprint alike: the record fetched and checked, then printed by the
// printer settings read once for it, and for a cash sale, when asked, the
// drawer pulsed by the same settings.
import { fetch_sale_receipt, type ReceiptData, type Session } from '../api'
import { as_record, filled_text } from '../values/loose'
import { load_printer_settings } from './printer_settings'
import { print_receipt, pulse_cash_drawer } from './printing'

export const RECEIPT_FAILED = 'تعذر تحميل الإيصال'

// An answer that carries no receipt record: its message, else the fixed text.
export class ReceiptUnavailable extends Error {
  constructor(readonly answer: unknown) {
    super(filled_text(as_record(answer)?.message) ?? RECEIPT_FAILED)
  }
}

export enum DrawerPulse {
  // After the receipt of a sale paid in cash (in any letter case), as the drawer setting says.
  ForCash = 'for cash',
  Never = 'never',
}

export interface SaleReceiptOptions {
  drawer: DrawerPulse
  // Told the record once it is read, before it prints.
  loaded?: (receipt: ReceiptData) => void
}

function is_cash_sale(receipt: ReceiptData): boolean {
  const mode = as_record(receipt.sale)?.payment_mode
  return typeof mode === 'string' && mode.toLowerCase() === 'cash'
}

// Answers the printed record. A print failure passes up and leaves the
// drawer shut; a drawer failure is only a warning.
export async function print_sale_receipt(
  session: Session,
  server_id: number,
  options: SaleReceiptOptions,
): Promise<ReceiptData> {
  const answered: unknown = await fetch_sale_receipt(session.token, session.domain, server_id)
  const answer = as_record(answered)
  const data = as_record(answer?.data)
  if (answer?.success !== true || data === null) throw new ReceiptUnavailable(answered)
  const receipt = data as ReceiptData
  options.loaded?.(receipt)
  const settings = await load_printer_settings()
  await print_receipt(receipt, settings)
  if (options.drawer === DrawerPulse.ForCash && is_cash_sale(receipt)) {
    try {
      await pulse_cash_drawer(settings)
    } catch (failure) {
      console.warn('Cash drawer open failed:', failure)
    }
  }
  return receipt
}
