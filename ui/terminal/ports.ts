// Page-side wrappers of the two serial commands the device dialog uses: the
// port list and the connection test. Their own checks fail with an Error;
// a command's refusal passes up as its bare text.
import { invoke } from '../platform/invoke'

// One serial port as the native side lists it; the USB details are null for
// other kinds, and each USB text is null when the system reports none.
export interface TerminalPortInfo {
  port_name: string
  port_type: string
  vid: number | null
  pid: number | null
  serial_number: string | null
  manufacturer: string | null
  product: string | null
}

export const TERMINAL_CHECK_TEXTS = {
  no_port: 'لم يتم تحديد منفذ جهاز الدفع',
  bad_speed: 'سرعة الاتصال غير صحيحة',
} as const

export async function get_terminal_ports(): Promise<TerminalPortInfo[]> {
  try {
    const ports = await invoke<TerminalPortInfo[]>('list_terminal_ports', {})
    console.info('Terminal ports:', ports)
    return ports
  } catch (failure) {
    console.error('Failed to list terminal ports:', failure)
    throw failure
  }
}

// Proves that the port opens at the speed; answers the command's success text.
export async function check_terminal_connection(port: unknown, speed: unknown): Promise<string> {
  const port_name = String(port ?? '').trim()
  if (port_name === '') throw new Error(TERMINAL_CHECK_TEXTS.no_port)
  const baud_rate = Number(speed)
  if (!Number.isFinite(baud_rate) || baud_rate <= 0) throw new Error(TERMINAL_CHECK_TEXTS.bad_speed)
  console.info('Testing terminal connection:', { port_name, baud_rate })
  try {
    const answer = await invoke<string>('test_terminal_connection', { portName: port_name, baudRate: baud_rate })
    console.info('Terminal connection result:', answer)
    return answer
  } catch (error) {
    console.error('Terminal connection failed:', { port_name, baud_rate, error })
    throw error
  }
}
