// The panel's foot-row button that wipes every piece of application data
// (the back end then ends the application), after a confirmation.
import { confirmDialog } from "../shell/framework";
import { wipeAppData } from "../shell/commands";
import { rawErrorText } from "../chrome/error_text";
import { setStatus } from "../chrome/status";

export const WIPE_QUESTION = "받아둔 책, 읽던 위치, 설정, 로그를 모두 지우고 앱을 닫습니다. 계속할까요?";
export const WIPE_TITLE = "앱 데이터 모두 삭제";
export const WIPE_FAILED = "앱 데이터를 지우지 못했습니다.";

export async function wipeEverything(): Promise<void> {
  try {
    if (!(await confirmDialog(WIPE_QUESTION, WIPE_TITLE))) return;
    const wiped = await wipeAppData();
    console.info("wiped:", (Array.isArray(wiped) ? wiped : []).join(", "));
    setStatus("완료");
  } catch (e) {
    console.error("wipe", rawErrorText(e));
    setStatus(WIPE_FAILED);
  }
}

let installed = false;

export function installWipeButton(): void {
  if (installed) return;
  installed = true;
  document.getElementById("wipe-data-btn")?.addEventListener("click", () => void wipeEverything());
}
