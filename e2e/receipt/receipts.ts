// Receipt records for the checks in the real engine.
import type { ReceiptData } from '../../ui/api'

// ZATCA-style base64 TLV: seller, VAT number, time, total, VAT.
export const VAT_QR =
  'AQzZhdiq2KzYsSDYp9mE2YbYrtio2KkCDzMxMDAwMDAwMDAwMDAwMDMDFDIwMjQtMDMtMDVUMTA6MzA6MDBaBAUzNC41MAUENC41MA=='

export function vat_receipt(item_count: number): ReceiptData {
  return {
    company: { name: 'متجر النخبة', vat_number: '310000000000003', is_vat_registered: true },
    warehouse: { name: 'الفرع الرئيسي', address: 'الرياض، حي العليا', phone: '0110000000' },
    sale: {
      id: 77,
      reference_no: 'posr-0077',
      created_at: '2024-03-05T10:30:00.000Z',
      total_price: 30,
      total_discount: 1,
      total_tax: 4.5,
      grand_total: 34.5,
      paid_amount: 40,
      remaining_amount: 5.5,
    },
    customer: { name: 'عميل نقدي', phone_number: '0500000000', tax_no: '399999999900003' },
    items: Array.from({ length: item_count }, (_, n) => ({
      name: `صنف رقم ${n + 1}`,
      code: `C-${n + 1}`,
      qty: 1,
      net_unit_price: 7.5,
      total: 8.62,
      tax: 1.12,
      tax_rate: 15,
      imei_number: `35${n}000000000000`,
    })),
    payments: [{ paying_method: 'cash', amount: 40 }],
    currency: 'SAR',
    qr: VAT_QR,
  }
}

// A plain receipt of `count` short items, each with a code.
export function many_items_receipt(count: number): ReceiptData {
  return {
    company: { name: 'متجر النخبة' },
    sale: { id: 78, reference_no: 'posr-0078', total_price: 7.5 * count, grand_total: 7.5 * count, paid_amount: 7.5 * count },
    items: Array.from({ length: count }, (_, n) => ({ name: `صنف رقم ${n + 1}`, code: `C-${n + 1}`, qty: 1, net_unit_price: 7.5, total: 7.5 })),
    currency: 'SAR',
  }
}
