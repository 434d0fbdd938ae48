// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { dressDocument, isUnstyled, lookOf } from "../../../viewer/src/pages/measuring_frame";

const NS = "http://www.w3.org/1999/xhtml";
const parse = (body: string, head = "") =>
  new DOMParser().parseFromString(`<html xmlns="${NS}"><head><title>t</title>${head}</head><body>${body}</body></html>`, "application/xhtml+xml");

// A frame as the navigator dresses it: its sheets marked data-readium, the item's own sheet beside them.
const live = parse(
  "<p>x</p>",
  `<link data-readium="true" id="readium-css-before" rel="stylesheet" href="blob:before"/>` +
    `<link rel="stylesheet" href="http://book/own.css"/>` +
    `<link data-readium="true" id="readium-css-default" rel="stylesheet" href="blob:default"/>` +
    `<link data-readium="true" id="readium-css-after" rel="stylesheet" href="blob:after"/>`,
);
live.documentElement.setAttribute("style", "--USER__colCount: 1;");

const headOrder = (doc: Document) =>
  [...doc.getElementsByTagNameNS(NS, "head")[0].children].map((el) => el.getAttribute("href") ?? el.localName);

describe("dressing an item as the navigator does", () => {
  it("takes the navigator's sheets only, each in its place", () => {
    expect(lookOf(live)).toEqual({
      leading: ["blob:before"],
      styleSheets: ["blob:after"],
      unstyled: "blob:default",
      rootStyle: "--USER__colCount: 1;",
    });
    // A frame of a styled item lacks the sheet for unstyled documents; the navigator's own is taken instead.
    const styled = parse("<p>x</p>", `<link data-readium="true" id="readium-css-before" rel="stylesheet" href="blob:before"/>`);
    expect(lookOf(styled, "blob:navigator-default").unstyled).toBe("blob:navigator-default");
    expect(lookOf(styled).unstyled).toBeNull();
  });

  it.each([
    ["<p>plain</p>", "", true],
    ['<p style="">empty style</p>', "", true],
    ['<p style="margin: 0">styled</p>', "", false],
    ["<p>x</p>", "<style>p { margin: 0 }</style>", false],
    ["<p>x</p>", '<link rel="stylesheet" href="a.css"/>', false],
  ])("%s with head %s is unstyled: %s", (body, head, unstyled) => {
    expect(isUnstyled(parse(body, head))).toBe(unstyled);
  });

  it("puts the leading sheets before the item's styles and the unstyled sheet only on an unstyled item", () => {
    const look = lookOf(live);
    const unstyled = parse("<p>x</p>");
    dressDocument(unstyled, "epub://b/c1.xhtml", look);
    expect(headOrder(unstyled)).toEqual(["epub://b/c1.xhtml", "blob:before", "title", "blob:default", "blob:after"]);
    expect(unstyled.documentElement.getAttribute("style")).toBe("--USER__colCount: 1;");

    const styled = parse("<p>x</p>", '<link rel="stylesheet" href="own.css"/>');
    dressDocument(styled, "epub://b/c2.xhtml", look);
    expect(headOrder(styled)).toEqual(["epub://b/c2.xhtml", "blob:before", "title", "own.css", "blob:after"]);
  });
});
