// The page field and total in the toolbar. The field is never rewritten
// while the user is typing in it.

export function setPage(n: number | null, total?: number | null): void {
  const input = document.getElementById("page-input") as HTMLInputElement | null;
  const totalEl = document.getElementById("page-total");
  const focused = input !== null && document.activeElement === input;
  if (n !== null && typeof total === "number" && total > 0) {
    if (input) {
      input.max = String(total);
      if (!focused) input.value = String(n);
    }
    if (totalEl) totalEl.textContent = `/ ${total}`;
    return;
  }
  if (totalEl) totalEl.textContent = "/ –";
  if (input && !focused) input.value = "";
}
