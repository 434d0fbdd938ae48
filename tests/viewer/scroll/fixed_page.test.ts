// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { pageSizeOf, scaledHeight, viewportSize } from "../../../viewer/src/scroll/fixed_page";

const xhtml = (head: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml"><head>${head}</head><body/></html>`,
    "application/xhtml+xml",
  );
const svg = (attrs: string) =>
  new DOMParser().parseFromString(`<svg xmlns="http://www.w3.org/2000/svg" ${attrs}/>`, "image/svg+xml");

describe("a fixed-layout page's size", () => {
  it.each([
    ["width=1474, height=2324", { width: 1474, height: 2324 }],
    ["width=600,height=800,initial-scale=1", { width: 600, height: 800 }],
    [" Height = 900 ; WIDTH = 1200 ", { width: 1200, height: 900 }],
    ["width=device-width, height=800", null],
    ["width=1474", null],
    ["width=0, height=800", null],
    ["", null],
  ])("from the viewport %j", (content, size) => {
    expect(viewportSize(content)).toEqual(size);
  });

  it("is read from the document's viewport meta, the first one that gives a size", () => {
    expect(pageSizeOf(xhtml('<meta name="viewport" content="width=device-width"/><meta name="VIEWPORT" content="width=300, height=400"/>'))).toEqual({ width: 300, height: 400 });
    expect(pageSizeOf(xhtml('<meta charset="utf-8"/>'))).toBeNull();
  });

  it.each([
    ['width="500" height="700" viewBox="0 0 50 70"', { width: 500, height: 700 }],
    ['width="100%" height="100%" viewBox="0 0 1200 1600"', { width: 1200, height: 1600 }],
    ['viewBox="0,0,800,600"', { width: 800, height: 600 }],
    ['width="100%"', null],
  ])("of an SVG page %s", (attrs, size) => {
    expect(pageSizeOf(svg(attrs))).toEqual(size);
  });

  it("sets the height of a page drawn in the view's width by its aspect ratio", () => {
    expect(scaledHeight({ width: 1474, height: 2324 }, 737)).toBe(1162);
    expect(scaledHeight({ width: 1000, height: 500 }, 2000)).toBe(1000);
    // In whole pixels: 1280 × 2324 / 1474 is 2018.1…, 800 × 2324 / 1474 is 1261.3…
    expect(scaledHeight({ width: 1474, height: 2324 }, 1280)).toBe(2018);
    expect(scaledHeight({ width: 1474, height: 2324 }, 800)).toBe(1261);
  });
});
