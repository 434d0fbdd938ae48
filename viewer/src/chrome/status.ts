// The one status line (#status): every user message of the page goes here.

export function setStatus(text: string): void {
  const el = document.getElementById("status");
  if (el) el.textContent = text;
}

export function statusText(): string {
  return document.getElementById("status")?.textContent ?? "";
}

/**
 * Takes back an instruction that belongs to a state (a mode's "drag here"):
 * the line is emptied when it still shows that text, and left alone when a
 * later message has taken its place.
 */
export function withdrawStatus(text: string): void {
  if (statusText() === text) setStatus("");
}
