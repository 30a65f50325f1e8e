// The multipart form of a new product, in the field order the back office reads.
import { shortest_decimal } from '../values/decimal'
import type { NewProduct } from './types'

function zero_or(value: number | null | undefined): string {
  return value == null || value === 0 ? '0' : shortest_decimal(value)
}

// RFC 7578's label for file data of unknown type.
const UNKNOWN_FILE_TYPE = 'application/octet-stream'

export function product_form(product: NewProduct): FormData {
  const form = new FormData()
  form.append('name', product.name)
  if (product.code != null && product.code !== '') form.append('code', product.code)
  form.append('category_id', shortest_decimal(product.category_id))
  form.append('unit_id', shortest_decimal(product.unit_id))
  form.append('warehouse_id', shortest_decimal(product.warehouse_id))
  form.append('price', shortest_decimal(product.price))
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
