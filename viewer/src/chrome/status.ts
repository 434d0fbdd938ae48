// The one status line (#status): every user message of the page goes here.

export function setStatus(text: string): void {
  const el = document.getElementById("status");
  if (el) el.textContent = text;
}

export function statusText(): string {
  return document.getElementById("status")?.textContent ?? "";
}
