// Waiting for pdf.js's viewer to lay its pages out. It does so once it has
// read the first page, and a document whose first page cannot be read (a
// page tree that refers back to itself) leaves it waiting for ever without a
// word: the wait ends with that page's own error, or after a time limit.
export const FIRST_PAGE_WAIT_MS = 10_000;

export function pagesLaidOut(
  pagesInit: Promise<void>,
  firstPage: Promise<unknown>,
  waitMs: number = FIRST_PAGE_WAIT_MS,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`pdf: the first page did not load within ${waitMs} ms`)), waitMs);
    pagesInit.then(() => {
      clearTimeout(timer);
      resolve();
    });
    firstPage.catch((e: unknown) => {
      clearTimeout(timer);
      reject(new Error(`pdf first page: ${e instanceof Error ? e.message : String(e)}`));
    });
  });
}
