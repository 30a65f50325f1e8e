// Metrics of the two paper widths, in printer dots, and the height estimate
// that sizes the working surface before anything is drawn.
import type { ReceiptData } from '../api'
import { is_given, list, section } from './fields'

export type PaperWidth = '58mm' | '80mm'

export interface ReceiptLayout {
  width: number
  padding: number
  contentWidth: number
  qrSize: number
  companyFont: number
  titleFont: number
  normalFont: number
  smallFont: number
  totalFont: number
  itemFont: number
  normalLine: number
  smallLine: number
}

const LAYOUT_58: ReceiptLayout = {
  width: 384,
  padding: 14,
  contentWidth: 356,
  qrSize: 180,
  companyFont: 27,
  titleFont: 21,
  normalFont: 18,
  smallFont: 16,
  totalFont: 22,
  itemFont: 19,
  normalLine: 28,
  smallLine: 24,
}

const LAYOUT_80: ReceiptLayout = {
  width: 576,
  padding: 24,
  contentWidth: 528,
  qrSize: 220,
  companyFont: 34,
  titleFont: 25,
  normalFont: 22,
  smallFont: 19,
  totalFont: 28,
  itemFont: 24,
  normalLine: 34,
  smallLine: 28,
}

// Constants that are not part of the layout record, picked by its width.
export interface PaperConstants {
  firstBaseline: number
  solidRuleAdvance: number
  dashedRuleAdvance: number
  totalBandHeight: number
  estimateBase: number
  estimatePerItem: number
  estimateMinimum: number
}

const CONSTANTS_58: PaperConstants = {
  firstBaseline: 32,
  solidRuleAdvance: 16,
  dashedRuleAdvance: 14,
  totalBandHeight: 48,
  estimateBase: 510,
  estimatePerItem: 100,
  estimateMinimum: 700,
}

const CONSTANTS_80: PaperConstants = {
  firstBaseline: 42,
  solidRuleAdvance: 22,
  dashedRuleAdvance: 20,
  totalBandHeight: 58,
  estimateBase: 610,
  estimatePerItem: 120,
  estimateMinimum: 850,
}

export function paper_of(paper_width: unknown): PaperWidth {
  return paper_width === '58mm' ? '58mm' : '80mm'
}

export function get_receipt_layout(paper_width: string): ReceiptLayout {
  return { ...(paper_of(paper_width) === '58mm' ? LAYOUT_58 : LAYOUT_80) }
}

export function paper_constants(layout: ReceiptLayout): PaperConstants {
  return layout.width === 384 ? CONSTANTS_58 : CONSTANTS_80
}

export function is_vat_registered(receipt: ReceiptData): boolean {
  return section(receipt.company).is_vat_registered === true
}

export function estimate_receipt_height(receipt: ReceiptData, layout: ReceiptLayout): number {
  const c = paper_constants(layout)
  const customer = section(receipt.customer)
  let height = c.estimateBase + c.estimatePerItem * list(receipt.items).length
  if (is_given(customer.name) || is_given(customer.company_name)) height += layout.normalLine
  if (is_given(customer.phone_number)) height += layout.smallLine
  if (is_given(customer.tax_no)) height += layout.normalLine
  if (is_given(section(receipt.warehouse).address)) height += 2 * layout.normalLine
  height += layout.normalLine * list(receipt.payments).length
  if (is_vat_registered(receipt) && is_given(receipt.qr)) height += layout.qrSize + 100
  height += 150
  return Math.max(height, c.estimateMinimum)
}
