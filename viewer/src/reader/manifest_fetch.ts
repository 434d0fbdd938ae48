// Fetching a publication manifest: the JSON body plus what its response
// headers say about the publication (book key, digest, whether the server
// lets the program keep a local copy).
//
// The book key keys what the page measured of the book (its page counts).
// Our own server's "x-content-key" changes only with the content; its
// "x-book-key" also changes whenever a library book is opened again, so it
// serves only when the first is missing. A remote server's digest of the
// file is as good.

export const MANIFEST_TIME_LIMIT_MS = 10_000;

/**
 * The server answered with a redirect that the web view would not follow
 * (to a file: or data: address, say): a failed fetch looks the same as a
 * server that is off, so the address is asked again without following.
 */
export class RedirectRefused extends Error {
  constructor() {
    super("the manifest's server redirected to an address that cannot be loaded");
    this.name = "RedirectRefused";
  }
}

async function redirectsAway(address: string, signal: AbortSignal | undefined): Promise<boolean> {
  try {
    return (await fetch(address, { signal, redirect: "manual" })).type === "opaqueredirect";
  } catch {
    return false;
  }
}

export interface FetchedManifest {
  json: unknown;
  localOpenable: boolean;
  bookKey: string;
  digest: string | null;
}

/** A manifest on another http(s) origin than the page; "epub.localhost" counts as ours. */
export function isRemoteAddress(address: string, pageHref: string): boolean {
  let url: URL;
  let page: URL;
  try {
    page = new URL(pageHref);
    url = new URL(address, page);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  return url.origin !== page.origin && url.hostname !== "epub.localhost";
}

export function bookKeyOf(headers: Headers): string {
  return headers.get("x-content-key") ?? headers.get("x-book-key") ?? headers.get("x-content-sha256") ?? "";
}

export async function fetchManifest(address: string): Promise<FetchedManifest> {
  const signal =
    typeof AbortSignal !== "undefined" && typeof AbortSignal.timeout === "function"
      ? AbortSignal.timeout(MANIFEST_TIME_LIMIT_MS)
      : undefined;
  let res: Response;
  try {
    res = await fetch(address, { signal });
  } catch (e) {
    if (await redirectsAway(address, signal)) throw new RedirectRefused();
    throw e;
  }
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const headers = res.headers;
  const json: unknown = await res.json();
  return {
    json,
    localOpenable: headers.get("x-local-openable") === "1",
    bookKey: bookKeyOf(headers),
    digest: headers.get("x-content-sha256"),
  };
}
