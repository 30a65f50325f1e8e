// Receipt printing: the receipt record drawn as a bitmap, turned into ESC/POS
// raster bytes, and sent in copies to the configured printer; the drawer pulse.
export { render_receipt } from './render_receipt'
export type { RenderedBitmap } from './render_receipt'
export { get_receipt_layout, estimate_receipt_height } from './layout'
export type { ReceiptLayout, PaperWidth } from './layout'
export { format_amount, format_receipt_date, payment_method_label } from './format'
export { wrap_text } from './wrap_text'
export {
  draw_centered_text,
  draw_right_text,
  draw_wrapped_text,
  draw_two_column_row,
  draw_solid_rule,
  draw_dashed_rule,
} from './surface'
export { render_qr_code } from './qr_code'
export { load_receipt_fonts, receipt_font } from './fonts'
export { receipt_to_escpos } from './escpos'
export type { ReceiptBitmap, PixelImage, PixelBands } from './escpos'
export { default_printer_settings, load_printer_settings, save_printer_settings } from './printer_settings'
export type { PrinterSettings, PrinterSettingsForm } from './printer_settings'
export { get_installed_printers, send_raw_to_printer, print_receipt, pulse_cash_drawer } from './printing'
export { DrawerPulse, print_sale_receipt, ReceiptUnavailable } from './sale_receipt'
export type { SaleReceiptOptions } from './sale_receipt'
export { sample_test_receipt } from './sample_receipt'
export { receipt_self_check } from './self_check'
export type { ReceiptSelfCheck } from './self_check'
