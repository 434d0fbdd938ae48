// A mend for the toolkit's media types. A link parses its media type anew
// each time it is asked for it, and asking whether a media type is HTML
// parses the two HTML types again and compares their parameters through
// sets made for the purpose. The navigator asks that of every reading-order
// item when it is made: for a book of 50,000 pages, some 100 MiB of short-
// lived objects in the web process before the collector ran, most of the
// memory the opening took. A parsed media type never changes, so every link
// of one type shares one, which works out whether it is HTML once.
import { Link, MediaType } from "@readium/shared";

interface Store<K> {
  has(key: K): boolean;
  get(key: K): unknown;
  set(key: K, value: unknown): unknown;
}

/**
 * Makes the getter `name` of `proto` answer, for each key, what it first
 * answered for that key; an object without a key is answered afresh.
 */
function remembered<T, K>(proto: object, name: string, keyOf: (self: T) => K | undefined, store: Store<K>): void {
  const own = Object.getOwnPropertyDescriptor(proto, name)?.get;
  if (!own) return;
  Object.defineProperty(proto, name, {
    configurable: true,
    get(this: T): unknown {
      const key = keyOf(this);
      if (key === undefined) return own.call(this);
      if (!store.has(key)) store.set(key, own.call(this));
      return store.get(key);
    },
  });
}

let mended = false;

export function mendMediaTypes(): void {
  if (mended) return;
  mended = true;
  // Without a type a link answers the toolkit's binary type, made afresh.
  remembered(Link.prototype, "mediaType", (link: Link) => link.type, new Map<string, unknown>());
  remembered(MediaType.prototype, "isHTML", (type: MediaType) => type, new WeakMap<MediaType, unknown>());
}
