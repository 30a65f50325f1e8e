// The frame of the device-settings dialog: it opens once every section has
// loaded and stays while a section holds it (a save is running).
import { ref } from 'vue'
import { screen_alive } from '../../shared/screen_alive'
import { run_loads, type Load } from '../loads'

// One section of the dialog (printer, terminal).
export interface DeviceSection {
  // Empties the section's error and success lines; the frame calls it when
  // the dialog opens and when it closes.
  clear_lines(): void
  // Run side by side each time the dialog opens, before it is shown.
  opening_loads: Load[]
  // While it answers true the dialog refuses to close.
  holds_open?: () => boolean
}

export function useDeviceDialog(sections: readonly DeviceSection[]) {
  const alive = screen_alive()
  const device_settings_open = ref(false)

  // Edits that were not saved are replaced by what the loads read.
  async function open_device_settings(): Promise<void> {
    for (const section of sections) section.clear_lines()
    await run_loads(sections.flatMap((section) => section.opening_loads))
    if (alive()) device_settings_open.value = true
  }

  function close_device_settings(): void {
    if (sections.some((section) => section.holds_open?.() === true)) return
    device_settings_open.value = false
    for (const section of sections) section.clear_lines()
  }

  return { device_settings_open, open_device_settings, close_device_settings }
}

export type DeviceDialog = ReturnType<typeof useDeviceDialog>
