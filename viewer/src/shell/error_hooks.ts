// Window-wide hooks so that uncaught errors and unhandled rejections reach the
// log (through console forwarding in the shell).

declare global {
  interface Window {
    __errlog?: boolean;
  }
}

export function uncaughtText(ev: ErrorEvent): string {
  let text = ev.message || "오류";
  if (ev.filename) text += ` @ ${ev.filename}:${ev.lineno || "?"}:${ev.colno || "?"}`;
  return text;
}

export function installGlobalErrorHooks(win: Window = window): void {
  if (win.__errlog) return;
  win.__errlog = true;
  win.addEventListener("error", (ev: ErrorEvent) => {
    if (ev.error !== null && ev.error !== undefined) console.error("uncaught", ev.error);
    else console.error("uncaught", uncaughtText(ev));
  });
  win.addEventListener("unhandledrejection", (ev: PromiseRejectionEvent) => {
    const reason = ev.reason;
    console.error("unhandledrejection", reason === null || reason === undefined ? "(사유 없음)" : reason);
  });
}
