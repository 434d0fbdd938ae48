// Local storage as the media views use it: a refused or failing store reads
// as nothing stored and writes nothing, so a view never fails over it.

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* storage full or refused: the position is simply not remembered */
  }
}
