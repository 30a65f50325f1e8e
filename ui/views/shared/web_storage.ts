// Web-storage entries of an earlier version, which the screens only ever
// remove. A storage that refuses is logged and changes nothing else: what
// the removal follows (a saved sale, a sign-out) has already happened.
export function forget_web_storage(keys: readonly string[]): void {
  try {
    for (const key of keys) globalThis.localStorage?.removeItem(key)
  } catch (failure) {
    console.warn('Web storage unavailable:', failure)
  }
}
