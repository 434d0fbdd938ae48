// Book frames report their context menus here: a tap right after one (the
// press that opened it, or the one that closes it) is not a page turn.

const CONTEXT_MENU_QUIET_MS = 500;

let lastContextMenuAt = -Infinity;

export function noteContextMenu(now = performance.now()): void {
  lastContextMenuAt = now;
}

export function contextMenuJustShown(now = performance.now()): boolean {
  return now - lastContextMenuAt <= CONTEXT_MENU_QUIET_MS;
}
