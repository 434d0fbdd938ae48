// The fetch a book's publication reads its resources with (the navigator's
// chapters, the continuous view, page counting and search all go through
// it). A resource that failed leaves what the back end said of it: a fault
// of the book's own bytes ("x-read-fault": "publication") or its file gone
// (410), so a failed opening can say why in a sentence; and a file gone
// while the book is read is reported at once, wherever the read came from.
import type { FetchImplementation } from "@readium/shared";
import { BOOK_GONE_TEXT, DAMAGED_TEXT, type ReadFault } from "../chrome/failure";

const HANGUL_SYLLABLE = /[\uAC00-\uD7A3]/;
/** Failures kept per publication: enough for the reads of one opening. */
const KEPT_FAULTS = 64;

async function faultOf(res: Response): Promise<ReadFault | undefined> {
  if (res.status === 410) {
    const text = (await res.clone().text().catch(() => "")).trim();
    return { sentence: HANGUL_SYLLABLE.test(text) ? text : BOOK_GONE_TEXT, gone: true };
  }
  if (res.headers.get("x-read-fault") === "publication") return { sentence: DAMAGED_TEXT, gone: false };
  return undefined;
}

function addressOf(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  return input instanceof URL ? input.href : input.url;
}

export interface PublicationFetch {
  fetch: FetchImplementation;
  /** What the back end said of the resource at this address, when it failed. */
  faultOf(url: string): ReadFault | undefined;
}

export function publicationFetch(onGone: (sentence: string) => void): PublicationFetch {
  const faults = new Map<string, ReadFault>();
  return {
    async fetch(input, init) {
      const res = await fetch(input, init);
      if (res.ok) return res;
      const fault = await faultOf(res);
      if (fault) {
        if (faults.size >= KEPT_FAULTS) faults.delete(faults.keys().next().value as string);
        faults.set(addressOf(input), fault);
        if (fault.gone) onGone(fault.sentence);
      }
      return res;
    },
    faultOf: (url) => faults.get(url),
  };
}
