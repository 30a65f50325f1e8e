// How the bearer token is protected at rest: the shell seals it with the
// per-user secret. Tests put a protector of their own in place.
import { invoke } from '../platform/invoke'

export interface TokenProtector {
  protect(token: string): Promise<string>
  unprotect(protected_token: string): Promise<string>
}

function expect_text(answer: unknown): string {
  if (typeof answer !== 'string') throw 'token protection answered no text'
  return answer
}

const native_protector: TokenProtector = {
  protect: async (token) => expect_text(await invoke('protect_token', { token })),
  unprotect: async (protected_token) => expect_text(await invoke('unprotect_token', { protectedToken: protected_token })),
}

let protector: TokenProtector = native_protector

export function set_token_protector(next: TokenProtector | null): void {
  protector = next ?? native_protector
}

export function protect_token(token: string): Promise<string> {
  return protector.protect(token)
}

export function unprotect_token(protected_token: string): Promise<string> {
  return protector.unprotect(protected_token)
}
