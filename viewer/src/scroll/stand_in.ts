// What an item's block shows while its frame has not painted: the item's
// text as plain paragraphs in the page itself, in the look of the frames
// already on view. Building a frame (parsing, style sheets, layout of a
// whole chapter in its own document) takes far longer than a fast fling
// stays on an item; plain paragraphs in the page lay out and paint at once,
// so the reader sees text go by instead of empty blocks. The stand-in lies
// over the block without changing its measured height, so places and page
// numbers stay what the frames make them.
import { failedToParse, parseTypeOf } from "../book/document_type";
import { normalizeSpace, RUBY_ANNOTATIONS } from "../paint/frame_text";

export const STAND_IN_CLASS = "cont-stand-in";

/** Elements whose text a reader does not see in the line: ruby readings sit beside it, scripts and styles nowhere. */
const UNSEEN = [...RUBY_ANNOTATIONS, "script", "style", "noscript", "template"].join(",");

/** The elements whose text makes one paragraph of a stand-in. */
const PARAGRAPHS = "h1,h2,h3,h4,h5,h6,p,li,dt,dd,pre,blockquote,figcaption,td,th";

/** One paragraph of a stand-in: a heading keeps its level, anything else is a paragraph. */
export interface StandInParagraph {
  tag: "h1" | "h2" | "h3" | "h4" | "h5" | "h6" | "p";
  text: string;
}

const tagOf = (el: Element): StandInParagraph["tag"] => {
  const name = el.localName.toLowerCase();
  return /^h[1-6]$/.test(name) ? (name as StandInParagraph["tag"]) : "p";
};

/** The item's text, paragraph by paragraph; empty when it has none. */
export function standInParagraphs(text: string, mediaType: string): StandInParagraph[] {
  const doc = new DOMParser().parseFromString(text, parseTypeOf(mediaType));
  if (failedToParse(doc)) return [];
  const body = doc.querySelector("body") ?? doc.documentElement;
  if (!body) return [];
  for (const el of [...body.querySelectorAll(UNSEEN)]) el.remove();
  // The innermost blocks: a quotation of three paragraphs stands as those three.
  const blocks = [...body.querySelectorAll(PARAGRAPHS)].filter((el) => !el.querySelector(PARAGRAPHS));
  const out = blocks.map((el) => ({ tag: tagOf(el), text: normalizeSpace(el.textContent ?? "") })).filter((p) => p.text !== "");
  if (out.length > 0) return out;
  const all = normalizeSpace(body.textContent ?? "");
  return all ? [{ tag: "p", text: all }] : [];
}

/**
 * The look a stand-in copies from a painted frame: its root's background,
 * its body's box, and the text styles of the first element of each tag that
 * a stand-in has.
 */
export interface StandInLook {
  root: string;
  body: string;
  tags: Partial<Record<StandInParagraph["tag"], string>>;
}

const ROOT_STYLES = ["background-color"];
const BODY_STYLES = ["color", "writing-mode", "padding-left", "padding-right", "padding-top", "margin-left", "margin-right", "max-width", "direction"];
const TEXT_STYLES = [
  "font-family", "font-size", "font-weight", "font-style", "line-height", "color", "text-align", "text-indent", "text-transform",
  "letter-spacing", "word-spacing", "hyphens", "margin-top", "margin-bottom",
];
const TAGS: readonly StandInParagraph["tag"][] = ["p", "h1", "h2", "h3", "h4", "h5", "h6"];

const copied = (style: CSSStyleDeclaration, names: readonly string[]) =>
  names.map((n) => `${n}:${style.getPropertyValue(n)};`).join("");

/** The look of a frame's document, or null when it has no body to copy. */
export function lookOfFrame(doc: Document): StandInLook | null {
  const wnd = doc.defaultView;
  const body = doc.body;
  if (!wnd || !body || !doc.documentElement) return null;
  const tags: StandInLook["tags"] = {};
  // In vertical text a frame's paragraphs can read back "right" while the
  // frame starts their lines at the top; copied onto the stand-in, that
  // pushes each paragraph's last line down to the bottom.
  const vertical = wnd.getComputedStyle(body).getPropertyValue("writing-mode").startsWith("vertical");
  const textStyles = vertical ? TEXT_STYLES.filter((n) => n !== "text-align") : TEXT_STYLES;
  for (const tag of TAGS) {
    // The second paragraph rather than the first, which often opens a chapter without an indent.
    const els = body.getElementsByTagName(tag);
    const el = tag === "p" ? (els[1] ?? els[0]) : els[0];
    if (el) tags[tag] = copied(wnd.getComputedStyle(el), textStyles);
  }
  return { root: copied(wnd.getComputedStyle(doc.documentElement), ROOT_STYLES), body: copied(wnd.getComputedStyle(body), BODY_STYLES), tags };
}

/**
 * The stand-in element for a block: clipped to the block, so that it never
 * changes the block's height. In a view of vertical text (`writingMode`) it
 * runs that way from its first line on, before any frame has lent its look.
 */
export function buildStandIn(paragraphs: readonly StandInParagraph[], look: StandInLook | null, writingMode: string | null = null): HTMLElement {
  const holder = document.createElement("div");
  holder.className = STAND_IN_CLASS;
  holder.setAttribute("aria-hidden", "true");
  const mode = writingMode ? `writing-mode:${writingMode};` : "";
  holder.style.cssText = `${look?.root ?? ""}${mode}position:absolute;inset:0;overflow:hidden;pointer-events:none;user-select:none;`;
  const body = document.createElement("div");
  body.style.cssText = look?.body ?? (writingMode ? `${mode}padding:2em 0;` : "padding:0 2em;");
  for (const { tag, text } of paragraphs) {
    const p = document.createElement(tag);
    const style = look?.tags[tag];
    if (style) p.style.cssText = style;
    p.textContent = text;
    body.appendChild(p);
  }
  holder.appendChild(body);
  return holder;
}
