// Usage events of the page: the recorder with the window's storage, clock and
// bridge. It registers itself with the feature modules' recording seam when
// the page script loads, so events recorded before start-up initialises it
// wait in memory.
import { isShell } from "../shell/bridge";
import { uploadEvents } from "../shell/commands";
import { appVersion } from "../shell/framework";
import { setUsageBookSink, setUsageRecorder } from "../shell/usage";
import { digestLabel } from "./book_label";
import { randomId } from "./random_id";
import { createUsageTracker, type TrackEnv } from "./tracker";

function browserEnv(): TrackEnv {
  return {
    storage: () => (typeof localStorage === "undefined" ? null : localStorage),
    inShell: isShell,
    version: appVersion,
    upload: uploadEvents,
    userAgent: () => (typeof navigator === "undefined" ? "" : navigator.userAgent),
    language: () => (typeof navigator === "undefined" ? "" : navigator.language),
    now: Date.now,
    after: (ms, callback) => {
      const id = setTimeout(callback, ms);
      return () => clearTimeout(id);
    },
    digest: digestLabel,
    newId: randomId,
    onHidden: (callback) => {
      document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "hidden") callback();
      });
      window.addEventListener("pagehide", callback);
    },
    info: (...args) => console.info(...args),
  };
}

const tracker = createUsageTracker(browserEnv());
setUsageRecorder(tracker.record);
setUsageBookSink(tracker.setBook);

export const record = tracker.record;
export const setBook = tracker.setBook;

/** Called once by the page start-up. */
export function init(): void {
  tracker.init().catch((e) => console.warn("usage events", e));
}
