// Values placed in every page by the shell before it loads, read without a call.

declare global {
  interface Window {
    __VELMORA_PLATFORM__?: string
    __VELMORA_CONFIG_FOLDER__?: string
  }
}

// The operating system's name.
export function platform_name(): string {
  return (typeof window !== 'undefined' && window.__VELMORA_PLATFORM__) || 'unknown'
}

// The per-user configuration folder that holds the local database; empty when the shell gave none.
export function config_folder(): string {
  return (typeof window !== 'undefined' && window.__VELMORA_CONFIG_FOLDER__) || ''
}
