// Random identifiers for the install and the session: the platform's random
// UUID, or the time and a random fraction where the platform has none.

export function randomId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      // Not offered here (an insecure context); fall through.
    }
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}
