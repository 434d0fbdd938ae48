// Where the audio element reads a track from. WebKitGTK's media back end
// cannot read the publication's "epub" scheme, and a track fetched whole
// into the page before it plays makes a long one wait and weigh on memory:
// in the shell the back end serves the open publication's audio items on a
// loopback address (`audio_base`), from which the element streams and seeks
// by ranges. Any other address (a remote publication, the browser page)
// plays as it is.
import { isShell } from "../shell/bridge";
import { audioBase } from "../shell/commands";

/** The track's address under the loopback base when it lies under the publication's own base. */
export function streamAddress(url: string, publicationBase: string, loopbackBase: string | null): string {
  if (loopbackBase === null || !url.startsWith(publicationBase)) return url;
  return loopbackBase + url.slice(publicationBase.length);
}

/** The loopback base for a publication served on the "epub" scheme, or null (not needed, or not available). */
export async function loopbackBaseFor(publicationBase: string): Promise<string | null> {
  if (!isShell() || !publicationBase.startsWith("epub:")) return null;
  try {
    return await audioBase();
  } catch (e) {
    console.warn("audio base", e);
    return null;
  }
}
