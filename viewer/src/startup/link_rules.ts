// Which manifest addresses a deep link may open, and why one is refused. A
// link names a publication on a server: an http or https address of sane
// length, with nothing in it that no address should carry. Pure.

/** Longer than the request line servers accept (8 KiB is the common limit). */
export const MAX_LINK_CHARS = 8192;

// C0 controls and DEL, as they come or percent-encoded: a NUL cuts an
// address short wherever it is read as a C text.
const CONTROL = /[\u0000-\u001f\u007f]|%(?:[01][0-9a-f]|7f)/i;

export const refusedLinkText = (reason: string) => `링크를 열지 않았습니다. ${reason}`;

/** Why the manifest address of a deep link is not opened, or null when it may be. */
export function refusedLinkReason(address: string): string | null {
  if (address.length > MAX_LINK_CHARS)
    return `주소가 너무 깁니다(${address.length.toLocaleString("en-US")}자, 상한 ${MAX_LINK_CHARS.toLocaleString("en-US")}자).`;
  if (CONTROL.test(address)) return "주소에 쓸 수 없는 제어 문자(NUL 같은)가 들어 있습니다.";
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return "주소를 읽을 수 없습니다.";
  }
  if (url.protocol !== "http:" && url.protocol !== "https:")
    return `${url.protocol} 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다.`;
  return null;
}
