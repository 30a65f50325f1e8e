// What a sale is, apart from any screen: the catalogue as a sale reads it,
// the cart and its rules, amounts as the cashier sees them and the sale payload.
export * from './catalogue'
export * from './cart'
export * from './money'
export * from './payload'
