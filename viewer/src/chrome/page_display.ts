// The page field and total in the toolbar. The field is never rewritten
// while the user is typing in it. A page number that rests on estimates
// (the book not counted to the end yet) has its total marked "≈".

/** What the field and total show now: a page of a total, no page known, or no book at all. */
type Shown = { n: number; total: number; estimate: boolean } | "unknown" | "no-book";

export const ESTIMATE_MARK = "≈";
let shown: Shown = "no-book";

const fieldOf = () => document.getElementById("page-input") as HTMLInputElement | null;

function write(what: Shown): void {
  const input = fieldOf();
  const totalEl = document.getElementById("page-total");
  const focused = input !== null && document.activeElement === input;
  // Without a book there is no page to number: neither the field nor a total shows.
  if (input) input.hidden = what === "no-book";
  if (totalEl) totalEl.hidden = what === "no-book";
  if (what === "no-book") return;
  if (typeof what === "object") {
    if (input) {
      input.max = String(what.total);
      if (!focused) input.value = String(what.n);
    }
    if (totalEl) totalEl.textContent = `/ ${what.estimate ? ESTIMATE_MARK : ""}${what.total}`;
    return;
  }
  if (totalEl) totalEl.textContent = "/ –";
  if (input && !focused) input.value = "";
}

/** Page n of a total, or no page known; `estimate` marks a number that rests on estimates. */
export function setPage(n: number | null, total?: number | null, estimate = false): void {
  shown = n !== null && typeof total === "number" && total > 0 ? { n, total, estimate } : "unknown";
  write(shown);
}

/** No publication is open: the page field and the total leave the toolbar until one is. */
export function setNoBook(): void {
  shown = "no-book";
  write(shown);
}

/** Writes the page shown back into the field: after an entry that went nowhere, it shows where the reader is. */
export function showShownPage(): void {
  write(shown);
}
