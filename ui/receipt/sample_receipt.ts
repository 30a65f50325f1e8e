// The fixed receipt of the printer test, built anew for every test print:
// a plain sales invoice (no VAT lines, no QR code) with one item.
import type { ReceiptData } from '../api'

export function sample_test_receipt(now: Date = new Date()): ReceiptData {
  return {
    company: { name: 'VELMORA POS', vat_number: '300000000000003' },
    sale: {
      id: 1,
      reference_no: 'TEST-PRINT',
      created_at: now.toISOString(),
      total_price: 10,
      total_tax: 1.5,
      grand_total: 11.5,
      paid_amount: 11.5,
      remaining_amount: 0,
      payment_mode: 'Cash',
    },
    warehouse: { name: 'اختبار الطابعة' },
    customer: { name: 'عميل نقدي' },
    items: [{ name: 'منتج تجريبي للطباعة', code: 'TEST', qty: 1, net_unit_price: 10, tax_rate: 15, tax: 1.5, total: 11.5 }],
    payments: [{ paying_method: 'Cash', amount: 11.5 }],
    currency: 'SAR',
  }
}
