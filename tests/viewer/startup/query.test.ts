import { describe, expect, it } from "vitest";
import { isHttpAddress, publicationQueryValue, queryAssignsKey } from "../../../viewer/src/startup/query";

const KEYS = ["manifest", "epub", "autoload"];

describe("query keys that hold back the library", () => {
  it.each([
    ["?manifest=https://h/m.json", true],
    ["?manifest=", true],
    ["?debug&epub=/tmp/a.epub", true],
    ["?autoload=x", true],
    ["?manifest", false],
    ["?xmanifest=1", false],
    ["?a=manifest=1", false],
    ["?debug", false],
    ["", false],
  ])("%s → %s", (search, expected) => {
    expect(queryAssignsKey(search, KEYS)).toBe(expected);
  });
});

describe("publication query value", () => {
  it.each([
    ["?epub=/a.epub&autoload=/b.epub", "/a.epub"],
    ["?epub=&autoload=/b.epub", ""],
    ["?autoload=/b.epub", "/b.epub"],
    ["?debug", null],
  ])("%s", (search, expected) => {
    expect(publicationQueryValue(new URLSearchParams(search))).toBe(expected);
  });
});

describe("http addresses", () => {
  it.each([
    ["http://a", true],
    ["HTTPS://a/b", true],
    ["https:/a", false],
    ["ftp://a", false],
    ["javascript:alert(1)", false],
    [" https://a", false],
  ])("%s", (text, expected) => {
    expect(isHttpAddress(text)).toBe(expected);
  });
});
