// The operating system's name, placed in every page by the shell before it loads.

declare global {
  interface Window {
    __VELMORA_PLATFORM__?: string
  }
}

export function platform_name(): string {
  return (typeof window !== 'undefined' && window.__VELMORA_PLATFORM__) || 'unknown'
}
