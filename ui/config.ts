// Build-time settings, handed to Vite by the CMake build (see the README).
export const backend_base_url: string = import.meta.env.VITE_BACKEND_BASE_URL ?? ''
export const registration_page_url: string = import.meta.env.VITE_REGISTRATION_PAGE_URL ?? ''
