import { describe, expect, it } from "vitest";
import { MAX_LINK_CHARS, refusedLinkReason } from "../../../viewer/src/startup/link_rules";

describe("deep-link addresses", () => {
  it.each([
    ["file:///etc/passwd", "file: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다."],
    ["data:application/json,{}", "data: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다."],
    ["javascript:alert(1)", "javascript: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다."],
    ["http://127.0.0.1:8000/pub\u0000/manifest.json", "주소에 쓸 수 없는 제어 문자(NUL 같은)가 들어 있습니다."],
    ["http://127.0.0.1:8000/pub%00/manifest.json", "주소에 쓸 수 없는 제어 문자(NUL 같은)가 들어 있습니다."],
    ["http://127.0.0.1:8000/a%0Ab/manifest.json", "주소에 쓸 수 없는 제어 문자(NUL 같은)가 들어 있습니다."],
    ["http://127.0.0.1:8000/" + "a".repeat(120_000), "주소가 너무 깁니다(120,022자, 상한 8,192자)."],
    ["pub/manifest.json", "주소를 읽을 수 없습니다."],
  ])("%j is refused: %s", (address, reason) => {
    expect(refusedLinkReason(address)).toBe(reason);
  });

  it.each([
    "http://127.0.0.1:8000/pub/manifest.json",
    "https://books.example/pub/manifest.json#12",
    "HTTPS://books.example/%E4%B8%80/manifest.json?token=a%20b",
    "http://h/" + "a".repeat(MAX_LINK_CHARS - "http://h/".length),
  ])("%j is opened", (address) => {
    expect(refusedLinkReason(address)).toBeNull();
  });
});
