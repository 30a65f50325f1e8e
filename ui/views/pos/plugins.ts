// The places where the payment dialog, the catalogue dialogs and the device
// sections plug into the sale screen. The screen runs whatever is plugged in
// and works the same with nothing plugged in. Every plugged load handles its
// own failures: the screen never sees one.
export type Load = () => Promise<void>

// One section of the device-settings dialog (printer, terminal).
export interface DeviceSection {
  // Empties the section's error and success lines; the frame calls it when
  // the dialog opens and when it closes.
  clear_lines(): void
  // Run side by side each time the dialog opens, before it is shown.
  opening_loads: Load[]
  // While it answers true the dialog refuses to close (a save is running).
  holds_open?: () => boolean
}

export interface PaymentDialogPlug {
  open(): Promise<void>
  close(): void
}

export interface PosPlugs {
  // Run with the screen's own loads when it is shown.
  mount_load(load: Load): void
  // Run with the screen's own reloads after a reconnect.
  online_reload(load: Load): void
  // Sections of the device-settings dialog, in the order plugged.
  device_section(section: DeviceSection): void
  payment_dialog(dialog: PaymentDialogPlug): void
  // The products area's "إضافة منتج" button.
  product_dialog(open: () => void): void
  // The payment dialog's "+ إضافة عميل" button.
  customer_dialog(open: () => void): void
}

// What the screen keeps of the plugs; filled while the view is set up, read
// when the screen mounts and when the cashier acts.
export interface PlugBoard {
  mount_loads: Load[]
  online_reloads: Load[]
  device_sections: DeviceSection[]
  payment_dialog: PaymentDialogPlug | null
  open_product_dialog: (() => void) | null
  open_customer_dialog: (() => void) | null
}

export function plug_board(): { board: PlugBoard; plug: PosPlugs } {
  const board: PlugBoard = {
    mount_loads: [],
    online_reloads: [],
    device_sections: [],
    payment_dialog: null,
    open_product_dialog: null,
    open_customer_dialog: null,
  }
  const plug: PosPlugs = {
    mount_load: (load) => void board.mount_loads.push(load),
    online_reload: (load) => void board.online_reloads.push(load),
    device_section: (section) => void board.device_sections.push(section),
    payment_dialog: (dialog) => void (board.payment_dialog = dialog),
    product_dialog: (open) => void (board.open_product_dialog = open),
    customer_dialog: (open) => void (board.open_customer_dialog = open),
  }
  return { board, plug }
}
