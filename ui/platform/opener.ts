import { invoke } from './invoke'

// Opens an address in the system's default handler (scope-checked by the shell).
export async function open_url(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url })
}
