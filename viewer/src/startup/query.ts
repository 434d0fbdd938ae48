// The page's own query: which publication to open at start and the
// development switches ("debug", "rafshim").

export function pageQuery(search: string = window.location.search): URLSearchParams {
  return new URLSearchParams(search);
}

/**
 * True when one of the keys stands directly after "?" or "&" and is directly
 * followed by "=" in the raw query text (a bare key does not count).
 */
export function queryAssignsKey(search: string, keys: readonly string[]): boolean {
  return keys.some((key) => {
    const escaped = key.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    return new RegExp(`[?&]${escaped}=`).test(search);
  });
}

/** The value of "epub" whenever that key is present (even empty), else of "autoload". */
export function publicationQueryValue(params: URLSearchParams): string | null {
  return params.has("epub") ? params.get("epub") : params.get("autoload");
}

export const isHttpAddress = (text: string) => /^https?:\/\//i.test(text);
