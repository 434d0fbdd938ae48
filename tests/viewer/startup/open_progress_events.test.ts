// @vitest-environment jsdom
// The download's progress events move the bar and the status line only while
// its command runs: one that arrives after the opening failed (and said
// why) leaves the failure's sentence on screen.
import { beforeEach, describe, expect, it } from "vitest";
import * as progress from "../../../viewer/src/chrome/progress";
import { onOpenProgress } from "../../../viewer/src/startup/events";

const status = () => document.getElementById("status")!.textContent;
const bar = () => document.getElementById("open-progress")!;

beforeEach(() => {
  document.body.innerHTML = `<div id="status"></div><div id="open-progress" hidden><div id="open-progress-fill"></div></div>`;
  progress.end(false);
});

describe("download progress events", () => {
  it("show 다운로드 중 while the download runs", async () => {
    let answer!: () => void;
    const running = progress.awaitingDownload(() => new Promise<void>((r) => (answer = r)));
    onOpenProgress({ phase: "download", done: 10, total: 100 });
    expect(status()).toBe("다운로드 중");
    expect(bar().hidden).toBe(false);
    answer();
    await running;
  });

  it.each([
    [{ phase: "download", done: 0, total: null }],
    [{ phase: "download", finished: true }],
    [{ phase: "open" }],
  ])("arriving after the download failed, %j changes nothing", async (event) => {
    await progress.awaitingDownload(() => Promise.reject("책 파일이 너무 커서 받을 수 없습니다.")).catch(() => {});
    document.getElementById("status")!.textContent = "책 파일이 너무 커서 받을 수 없습니다.";
    onOpenProgress(event);
    expect(status()).toBe("책 파일이 너무 커서 받을 수 없습니다.");
    expect(bar().hidden).toBe(true);
  });
});
