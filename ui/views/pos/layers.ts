// Stacking of the sale screen's layers, lowest first: the new-customer dialog
// lies over the payment dialog it is opened from, and a payment dialog opened
// with F2 lies beneath any other open dialog.
export const LAYERS = {
  header: 10,
  payment_dialog: 20,
  toast: 30,
  device_settings: 40,
  catalogue_dialogs: 50,
} as const
