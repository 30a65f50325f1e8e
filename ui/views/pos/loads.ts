// The loads the sale screen's pieces bring (lists, settings, ports). Each
// handles its own failures; one that still rejects is logged and holds up
// nothing.
export type Load = () => Promise<void>

// Side by side; settles once every load has ended.
export async function run_loads(loads: readonly Load[]): Promise<void> {
  await Promise.all(loads.map((load) => load().catch((failure: unknown) => console.error('Sale screen load error:', failure))))
}
