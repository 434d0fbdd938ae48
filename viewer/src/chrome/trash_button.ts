// The trash button of a panel row (scraps, highlights): the sprite's trash
// icon, "삭제" as its name; its click stays with the button, so the row
// under it does not also go to its place.

export function trashButton(onClick: () => void): HTMLButtonElement {
  const del = document.createElement("button");
  del.type = "button";
  del.className = "del";
  del.title = "삭제";
  del.setAttribute("aria-label", "삭제");
  del.innerHTML = '<svg class="button-icon" aria-hidden="true"><use href="#icon-trash"/></svg>';
  del.addEventListener("click", (e) => {
    e.stopPropagation();
    onClick();
  });
  return del;
}
