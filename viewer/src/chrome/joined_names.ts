// A line of short names joined by " · " (a book's author and size, a voice's
// languages, size and licence) that never breaks inside a name: where the
// line is too narrow it wraps between two names only, and the separator that
// would then begin the next line is clipped away, so no line starts or ends
// with a dangling "·". The holder's text stays the names joined by " · ".

export const NAME_SEPARATOR = " · ";

export interface NamePart {
  text: string;
  /** An extra class for this name's element. */
  className?: string;
}

/** Fills `holder` with the parts; the styles are the `joined-names` rules of the page's style sheet. */
export function fillJoinedNames(holder: HTMLElement, parts: readonly NamePart[]): void {
  holder.classList.add("joined-names");
  const row = document.createElement("span");
  row.className = "joined-names-row";
  parts.forEach((part, i) => {
    const name = document.createElement("span");
    name.className = part.className ? `joined-name ${part.className}` : "joined-name";
    if (i > 0) {
      const separator = document.createElement("span");
      separator.className = "joined-names-sep";
      separator.textContent = NAME_SEPARATOR;
      name.append(separator);
    }
    name.append(part.text);
    row.append(name);
  });
  holder.replaceChildren(row);
}
