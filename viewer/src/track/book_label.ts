// What a usage event may say about the book shown. A publication's own
// identifier (a URN, an ISBN) goes out as it is; a book id that is a local
// path (the reader's file names) or the address the book was read from goes
// out only as a digest, so events still group by book and no name leaves.

/** The id names a place on this machine or the address it was read from. */
export function leavesAsDigest(bookId: string, ownIdentifier: boolean): boolean {
  return !ownIdentifier || bookId.startsWith("/") || /^file:/i.test(bookId);
}

/** The first 16 hexadecimal digits of the text's SHA-256. */
export async function digestLabel(text: string): Promise<string> {
  const hash = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return [...new Uint8Array(hash).subarray(0, 8)].map((b) => b.toString(16).padStart(2, "0")).join("");
}
