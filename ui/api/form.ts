// The multipart form of a new product, in the field order the back office reads.
import type { NewProduct } from './types'

// Shortest exact decimal text, never in exponent form: 12, 0.1, 12.5, 0.0000001.
export function decimal_text(value: number): string {
  if (!Number.isFinite(value)) return String(value)
  const plain = String(value)
  if (!/e/i.test(plain)) return plain
  const match = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(value.toExponential())
  if (!match) return plain
  const [, sign, lead, rest = '', exp] = match
  const digits = lead + rest
  const point = 1 + Number(exp)
  if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length)
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`
}

function zero_or(value: number | null | undefined): string {
  return value == null || value === 0 ? '0' : decimal_text(value)
}

// RFC 7578's label for file data of unknown type.
const UNKNOWN_FILE_TYPE = 'application/octet-stream'

export function product_form(product: NewProduct): FormData {
  const form = new FormData()
  form.append('name', product.name)
  if (product.code != null && product.code !== '') form.append('code', product.code)
  form.append('category_id', decimal_text(product.category_id))
  form.append('unit_id', decimal_text(product.unit_id))
  form.append('warehouse_id', decimal_text(product.warehouse_id))
  form.append('price', decimal_text(product.price))
  form.append('cost', zero_or(product.cost))
  form.append('stock', zero_or(product.stock))
  form.append('alert_quantity', zero_or(product.alert_quantity))
  if (product.product_details != null && product.product_details !== '') {
    form.append('product_details', product.product_details)
  }
  const image = product.image
  if (image) {
    const file = image.type ? image : new File([image], image.name, { type: UNKNOWN_FILE_TYPE })
    form.append('image', file, file.name)
  }
  return form
}
