// The page's usage events go through one recorder; until the usage-event
// module installs one, they go nowhere. Feature modules call recordUsage;
// the reader also names the publication shown, which later events carry.

export type UsageRecorder = (name: string, fields: Record<string, unknown>) => void;
/** `ownIdentifier` is false when the book id is the address the book was read from. */
export type UsageBookSink = (bookId: string, ownIdentifier: boolean) => void;

let recorder: UsageRecorder = () => {};
let bookSink: UsageBookSink = () => {};

export function setUsageRecorder(r: UsageRecorder): void {
  recorder = r;
}

export function setUsageBookSink(sink: UsageBookSink): void {
  bookSink = sink;
}

export function recordUsage(name: string, fields: Record<string, unknown> = {}): void {
  try {
    recorder(name, fields);
  } catch (e) {
    console.warn("usage event", name, e);
  }
}

/** The publication now shown; every later event carries its book id. */
export function setUsageBook(bookId: string, ownIdentifier: boolean): void {
  try {
    bookSink(bookId, ownIdentifier);
  } catch (e) {
    console.warn("usage book", e);
  }
}
