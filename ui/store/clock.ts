// Every timestamp of the database: ISO-8601 UTC with milliseconds
// ("2024-05-01T09:30:00.125Z"), zero-padded so that the texts sort in time order.
export function now_iso(): string {
  return new Date().toISOString()
}
