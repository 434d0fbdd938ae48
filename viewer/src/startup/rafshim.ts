// Replaces animation frames by a 16 ms timer (page query key "rafshim"), for
// environments that throttle or never deliver animation frames, such as a
// hidden window under automation. Frames the page creates get the same
// replacement at each of their loads.

const FRAME_MS = 16;

export function shimAnimationFrames(win: Window): void {
  win.requestAnimationFrame = (cb: FrameRequestCallback) =>
    win.setTimeout(() => cb(win.performance.now()), FRAME_MS);
  // Ids now come from the timer, so cancelling must clear the timer too.
  win.cancelAnimationFrame = (id: number) => win.clearTimeout(id);
}

export function installRafShim(win: Window = window): void {
  shimAnimationFrames(win);
  const doc = win.document;
  const create = doc.createElement;
  doc.createElement = function (this: Document, tagName: string, options?: ElementCreationOptions) {
    const el = create.call(this, tagName, options);
    if (String(tagName).toLowerCase() === "iframe") {
      el.addEventListener("load", () => {
        try {
          const child = (el as HTMLIFrameElement).contentWindow;
          if (child) shimAnimationFrames(child);
        } catch {
          // A frame of another origin keeps its own timer.
        }
      });
    }
    return el;
  } as typeof doc.createElement;
}
