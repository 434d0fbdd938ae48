// Page deep links: the window leaves the viewer for an http(s) page. The back
// end's navigation filter still decides whether the window may go there.
import { setStatus } from "../chrome/status";
import { isHttpAddress } from "./query";

export const BAD_LINK_TEXT = "링크 주소가 올바르지 않습니다.";

export function navigatePage(text: string, go: (url: string) => void = (url) => window.location.assign(url)): boolean {
  if (isHttpAddress(text)) {
    console.info("page navigate:", text);
    go(text);
    return true;
  }
  console.error("page 딥링크 거부 — http(s) 아님:", text);
  setStatus(BAD_LINK_TEXT);
  return false;
}
