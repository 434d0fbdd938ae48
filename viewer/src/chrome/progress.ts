// The open progress bar (#open-progress): a download pass driven by the back
// end's progress events, then five opening steps. The opening part never goes
// back, and a smaller width jumps instead of sliding back. Between openings
// the bar also runs, without a fraction, while something the reader asked
// for loads (a track of an audiobook).

type Pass = "download" | "open" | "busy" | null;

const OPEN_STEPS = 5;

let pass: Pass = null;
let fraction: number | null = null;
let hideTimer: ReturnType<typeof setTimeout> | undefined;
let downloadedTimer: ReturnType<typeof setTimeout> | undefined;

function cancelPendingHide(): void {
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = undefined;
}

function render(): void {
  const bar = document.getElementById("open-progress");
  const fill = document.getElementById("open-progress-fill") as HTMLElement | null;
  if (!bar || !fill) return;
  bar.hidden = pass === null;
  bar.classList.toggle("indeterminate", pass !== null && fraction === null);
  if (fraction === null) {
    fill.style.width = "";
    bar.removeAttribute("aria-valuenow");
    return;
  }
  const pct = Math.round(fraction * 100);
  const current = parseFloat(fill.style.width);
  fill.style.transition = Number.isFinite(current) && pct < current ? "none" : "";
  fill.style.width = `${pct}%`;
  bar.setAttribute("aria-valuenow", String(pct));
}

export function downloading(): boolean {
  return pass === "download";
}

let downloadsAwaited = 0;

/**
 * Runs the command that downloads a publication: its progress events count
 * only while it runs. One that reaches the page after the answer (the
 * opening has failed, and said why) must not bring back "다운로드 중".
 */
export async function awaitingDownload<T>(run: () => Promise<T>): Promise<T> {
  downloadsAwaited++;
  try {
    return await run();
  } finally {
    downloadsAwaited--;
  }
}

export function downloadAwaited(): boolean {
  return downloadsAwaited > 0;
}

export function download(done: number, total: number | null | undefined): void {
  cancelPendingHide();
  pass = "download";
  fraction = typeof total === "number" && total > 0 ? Math.min(done / total, 1) : null;
  render();
}

export function downloaded(): void {
  cancelPendingHide();
  pass = "download";
  fraction = 1;
  render();
  if (downloadedTimer !== undefined) clearTimeout(downloadedTimer);
  downloadedTimer = setTimeout(() => {
    downloadedTimer = undefined;
    if (pass === "download") step(0);
  }, 200);
}

export function step(n: number): void {
  cancelPendingHide();
  const f = Math.min(Math.max(n / OPEN_STEPS, 0), 1);
  if (pass === "open" && fraction !== null && fraction >= f) return;
  pass = "open";
  fraction = f;
  render();
}

export function end(ok = true): void {
  cancelPendingHide();
  if (ok && pass !== null) {
    fraction = 1;
    render();
  }
  pass = null;
  fraction = null;
  hideTimer = setTimeout(
    () => {
      hideTimer = undefined;
      render();
    },
    ok ? 250 : 0,
  );
}

/** An indeterminate bar while something the reader asked for loads; an opening's bar is left as it is. */
export function busy(): void {
  if (pass === "download" || pass === "open") return;
  cancelPendingHide();
  pass = "busy";
  fraction = null;
  render();
}

/** Ends the bar that `busy` started; nothing when an opening has taken the bar since. */
export function idle(): void {
  if (pass === "busy") end();
}
