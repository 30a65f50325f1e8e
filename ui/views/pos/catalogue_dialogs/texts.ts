// What the catalogue dialogs show, byte for byte.
export const DIALOG_TEXTS = {
  no_session: 'جلسة تسجيل الدخول غير موجودة',
  customer_name_required: 'اسم العميل مطلوب',
  customer_failed: 'تعذر إضافة العميل',
  choose_warehouse_first: 'اختر المستودع أولاً',
  product_name_required: 'اسم المنتج مطلوب',
  choose_category: 'اختر التصنيف',
  choose_unit: 'اختر الوحدة',
  choose_warehouse: 'اختر المستودع',
  enter_price: 'أدخل سعر البيع',
  product_failed: 'تعذر إضافة المنتج',
  product_added: 'تم إضافة المنتج',
  // The engine could not tell what the chosen file is, so the back office
  // could not tell either: refused before anything is sent.
  image_type_unknown: 'نوع ملف الصورة غير معروف، اختر صورة أخرى',
  unit_name_required: 'اسم الوحدة مطلوب',
  unit_code_required: 'رمز الوحدة مطلوب',
  unit_failed: 'تعذر إضافة الوحدة',
} as const
