// Views that keep per-publication state in the back end (the PDF view's
// annotation sidecar) hear of every command that makes another publication
// current: before it runs, to save what belongs to the one still open, and
// after it, to know whether the back end now serves another publication.

export interface BookSwitchGuard {
  before(): Promise<void>;
  after(switched: boolean): void;
}

const guards = new Set<BookSwitchGuard>();
let currentBase: string | null = null;

/**
 * Whether an address lies under the base URL of the publication the back end
 * has open: the last answer of a switching command, else any "epub:" address
 * (a page that started on a publication the back end already had open).
 */
export function servedAsCurrent(address: string): boolean {
  if (currentBase !== null) return address.startsWith(currentBase);
  try {
    return new URL(address).protocol === "epub:";
  } catch {
    return false;
  }
}

export function guardBookSwitch(guard: BookSwitchGuard): () => void {
  guards.add(guard);
  return () => guards.delete(guard);
}

/** Runs a command that makes another publication current, with the guards around it. */
export async function switchingBook<T>(run: () => Promise<T>): Promise<T> {
  const active = [...guards];
  for (const g of active) {
    try {
      await g.before();
    } catch (e) {
      console.warn("before book switch", e);
    }
  }
  let value: T;
  try {
    value = await run();
  } catch (e) {
    for (const g of active) g.after(false);
    throw e;
  }
  if (typeof value === "string") currentBase = value;
  for (const g of active) g.after(true);
  return value;
}
