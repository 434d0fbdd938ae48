import { describe, expect, it } from "vitest";
import { publicationKind } from "../../../viewer/src/book/kind";
import { publicationDirection } from "../../../viewer/src/book/direction";
import {
  BOOK_GONE_TEXT,
  chapterFailure,
  DAMAGED_TEXT,
  downloadFailureText,
  DOWNLOAD_FAILED,
  failureReason,
  type ReadFault,
} from "../../../viewer/src/chrome/failure";
import { openErrorText, OPEN_FAILED_TEXT } from "../../../viewer/src/chrome/error_text";
import { bookKeyOf, isRemoteAddress } from "../../../viewer/src/reader/manifest_fetch";
import { keyAction, swipeDirection, tapZone } from "../../../viewer/src/book/input_rules";
import { positionAt, readingOrderOf } from "../../../viewer/src/book/state";
import { locatorProgression } from "../../../viewer/src/book/locator";

const order = (...types: (string | undefined)[]) => ({ readingOrder: types.map((type) => ({ href: "x", type })) });

describe("publication kind", () => {
  it.each([
    [order("audio/mpeg", "audio/mp4"), "audio"],
    [order("audio/mpeg", "image/jpeg"), "book"],
    [order("image/jpeg", "image/png"), "divina"],
    [order("application/pdf", "text/html"), "pdf"],
    [order("text/html", "application/pdf"), "book"],
    [order("audio/mpeg", undefined), "book"],
    [order(), "book"],
    [{}, "book"],
    [null, "book"],
  ])("%j is %s", (manifest, kind) => {
    expect(publicationKind(manifest)).toBe(kind);
  });
});

describe("publication direction", () => {
  it.each([
    [{ readingProgression: "rtl", language: "en" }, "rtl"],
    [{ readingProgression: "ltr", language: "ar" }, "ltr"],
    [{ readingProgression: "auto", language: "he" }, "rtl"],
    [{ language: "fa-IR" }, "rtl"],
    [{ language: "AR" }, "rtl"],
    [{ language: ["he"] }, "rtl"],
    [{ language: ["he", "en"] }, null],
    [{ language: "ko" }, null],
    [{}, null],
    [undefined, null],
  ])("%j gives %s", (metadata, dir) => {
    expect(publicationDirection(metadata)).toBe(dir);
  });
});

describe("opening failures", () => {
  it.each([
    ["서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.", "server"],
    ["책을 내려받지 못했습니다.", "server"],
    ["파일을 내려받지 않았다", "download"],
    ["HTTP 404", "http"],
    ["HTTP503", "http"],
    ["HTTP 304", "other"],
    ["Failed to fetch", "other"],
  ])("%s is reported as %s", (message, reason) => {
    expect(failureReason(message)).toBe(reason);
  });

  it.each([
    ["설정에서 로컬 네트워크 항목을 켜 주세요", "설정에서 로컬 네트워크 항목을 켜 주세요"],
    [DAMAGED_TEXT, DAMAGED_TEXT],
    // The server answered, or the program refused: told as it was, never "is the server on?".
    ["책 파일이 너무 커서 받을 수 없습니다.", "책 파일이 너무 커서 받을 수 없습니다."],
    ["서버가 책 파일을 끝까지 보내지 않았습니다(알린 크기 10바이트 중 5바이트를 받고 끊겼습니다). 다시 시도해 주세요.",
      "서버가 책 파일을 끝까지 보내지 않았습니다(알린 크기 10바이트 중 5바이트를 받고 끊겼습니다). 다시 시도해 주세요."],
    ["책 파일을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간을 비운 뒤 다시 열어 주세요.",
      "책 파일을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 공간을 비운 뒤 다시 열어 주세요."],
    ["HTTP 404 Not Found for http://h/file", "서버가 책 파일을 주지 않았습니다(HTTP 404 Not Found)."],
    ["받은 파일 해시가 다르다: ab != cd", "받은 책 파일이 서버가 알린 해시와 달라 열지 않았습니다. 잠시 후 다시 시도해 주세요."],
    ["error following redirect for url (http://h/file): 리다이렉트가 너무 많다", "서버가 책 파일을 따라갈 수 없는 주소로 넘겨 받지 않았습니다."],
    // Only a server that could not be reached is asked about.
    ["Couldn't connect to server", DOWNLOAD_FAILED],
    ["cannot write /x/y.part: Input/output error", DOWNLOAD_FAILED],
  ])("a download that failed with %j says %j", (backEnd, shown) => {
    expect(downloadFailureText(backEnd)).toBe(shown);
  });

  // What the status line then shows, through the page error-text rule: a
  // permanent fault says so, a fault that may pass keeps "try again later".
  const chapter = "epub://localhost/t/OEBPS/ch1.xhtml";
  const faults = new Map<string, ReadFault>([
    [chapter, { sentence: DAMAGED_TEXT, gone: false }],
    ["epub://localhost/t/OEBPS/ch2.xhtml", { sentence: BOOK_GONE_TEXT, gone: true }],
  ]);
  it.each([
    [`http GET request for ${chapter} failed with HTTP status code 404`, DAMAGED_TEXT],
    ["http GET request for epub://localhost/t/OEBPS/ch2.xhtml failed with HTTP status code 410", BOOK_GONE_TEXT],
    // The back end said nothing of it (a fault that may pass): try again.
    ["http GET request for epub://localhost/t/OEBPS/ch3.xhtml failed with HTTP status code 404", OPEN_FAILED_TEXT],
    ["Failed parsing item OEBPS/ch1.xhtml: error on line 1 at column 25065: Excessive node nesting.", DAMAGED_TEXT],
    ["Failed to fetch", OPEN_FAILED_TEXT],
  ])("a first chapter that fails with %j shows %j", (message, shown) => {
    expect(openErrorText(chapterFailure(new Error(message), (url) => faults.get(url)), 0)).toBe(shown);
  });

  it.each([
    ["http://example.org/m.json", "app://localhost/index.html", true],
    ["https://epub.localhost/m.json", "app://localhost/index.html", false],
    ["epub://localhost/t/manifest.json", "app://localhost/index.html", false],
    ["/rtl/manifest.json", "http://127.0.0.1:5000/index.html", false],
    ["http://127.0.0.1:5001/m.json", "http://127.0.0.1:5000/index.html", true],
  ])("%s from %s is remote: %s", (address, page, remote) => {
    expect(isRemoteAddress(address, page)).toBe(remote);
  });

  it.each([
    [{ "x-content-key": "c", "x-book-key": "b", "x-content-sha256": "d" }, "c"],
    [{ "x-book-key": "b", "x-content-sha256": "d" }, "b"],
    [{ "x-content-sha256": "d" }, "d"],
    [{}, ""],
  ])("the book key of %j is %j", (headers, key) => {
    expect(bookKeyOf(new Headers(headers))).toBe(key);
  });
});

describe("reading input", () => {
  it.each([
    ["ArrowLeft", false, "page-prev"],
    ["ArrowLeft", true, "page-next"],
    ["ArrowRight", true, "page-prev"],
    ["PageUp", true, "page-prev"],
    ["PageDown", true, "page-next"],
    ["Home", true, "page-first"],
    ["End", false, "page-last"],
    ["a", false, null],
  ])("%s (rtl %s) is %s", (key, rtl, action) => {
    expect(keyAction(key, rtl)).toBe(action);
  });

  it.each([
    [100, 800, false, -1],
    [100, 800, true, 1],
    [200, 800, false, 0],
    [199.9, 800, false, -1],
    [600, 800, false, 0],
    [700, 800, true, -1],
    [10, 0, false, 0],
  ])("tap at %d of %d (rtl %s) turns %d", (x, w, rtl, dir) => {
    expect(tapZone(x, w, rtl)).toBe(dir);
  });

  it.each([
    [-60, 0, 800, false, 0],
    [-60, 30, 300, false, 1],
    [-60, 45, 300, false, 0],
    [-60, 30, 300, true, -1],
    [60, 0, 300, false, -1],
    [-49, 0, 100, false, 0],
    [Number.NaN, 0, 100, false, 0],
  ])("swipe dx %d dy %d in %d ms (rtl %s) turns %d", (dx, dy, ms, rtl, dir) => {
    expect(swipeDirection(dx, dy, ms, rtl)).toBe(dir);
  });
});

describe("reading-order list and locator progression", () => {
  const pos = (href: string, position: number) => ({ href, locations: { position } });
  const positions = [pos("a", 1), pos("a", 2), pos("b", 3), pos("a", 4)];

  it("keeps an href again when it comes back after another", () => {
    expect(readingOrderOf(positions)).toEqual({ hrefs: ["a", "b", "a"], counts: [2, 1, 1] });
  });

  it("picks the position at floor(progression x count), clamped to the last", () => {
    expect(positionAt(positions, "a", 0.5)?.locations?.position).toBe(2);
    expect(positionAt(positions, "b", 1)?.locations?.position).toBe(3);
    expect(positionAt(positions, "c", 0)).toBeNull();
  });

  it.each([
    [{ scrollTop: 50, scrollHeight: 200, scrollLeft: 0, scrollWidth: 0, innerWidth: 0 }, true, 0.25],
    [{ scrollTop: 0, scrollHeight: 0, scrollLeft: 0, scrollWidth: 0, innerWidth: 0 }, true, 0],
    [{ scrollTop: 0, scrollHeight: 0, scrollLeft: -400, scrollWidth: 1200, innerWidth: 400 }, false, 0.5],
    [{ scrollTop: 0, scrollHeight: 0, scrollLeft: 900, scrollWidth: 1200, innerWidth: 400 }, false, 1],
    [{ scrollTop: 0, scrollHeight: 0, scrollLeft: 10, scrollWidth: 400, innerWidth: 400 }, false, 0],
  ])("%j (scrolled %s) is %d", (box, scrolled, expected) => {
    expect(locatorProgression(box, scrolled)).toBe(expected);
  });
});
