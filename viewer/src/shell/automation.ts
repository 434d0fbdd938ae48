// Under automation (WebKitWebDriver sets navigator.webdriver) the real-window
// tests reach the page's own bridge through window.__brindalvokeInvoke, so a
// command they invoke crosses exactly the code the page's screens use,
// replies and raw-byte fetches included. A page that is not driven by
// automation has no such handle.
import { invoke } from "./bridge";

declare global {
  interface Window {
    __brindalvokeInvoke?: typeof invoke;
  }
}

export function offerBridgeToAutomation(): void {
  if (typeof navigator === "undefined" || !navigator.webdriver) return;
  window.__brindalvokeInvoke = invoke;
}
