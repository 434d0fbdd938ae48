// Forwards the page's console errors, warnings and information lines to the
// application log, after they have gone to the console as usual.
import { logEntry, type LogLevelName } from "./framework";
import { messageOf } from "./log_text";

type Send = (level: LogLevelName, message: string) => Promise<unknown>;

const METHODS: ReadonlyArray<[keyof Console & ("error" | "warn" | "info"), LogLevelName]> = [
  ["error", "error"],
  ["warn", "warning"],
  ["info", "information"],
];

let installed = false;

export function startConsoleForwarding(send: Send = logEntry, target: Console = console): void {
  if (installed && target === console) return;
  let sending = false;
  for (const [method, level] of METHODS) {
    const previous = target[method].bind(target) as (...args: unknown[]) => void;
    target[method] = (...args: unknown[]) => {
      previous(...args);
      // A send that itself logs must not start an endless loop.
      if (sending) return;
      sending = true;
      try {
        send(level, messageOf(args)).catch(() => {});
      } catch {
        // A failed send is ignored.
      } finally {
        sending = false;
      }
    };
  }
  if (target === console) installed = true;
}
