// Where the audio element can read a track from. WebKitGTK's media back end
// plays only http(s), blob, data and file addresses: a track served on the
// publication's own "epub" scheme is fetched through the page (which that
// scheme serves) and played from an object URL of its bytes, one track at a
// time.

const DIRECT_PROTOCOLS = new Set(["http:", "https:", "blob:", "data:", "file:"]);

export function playsDirectly(url: string): boolean {
  try {
    return DIRECT_PROTOCOLS.has(new URL(url).protocol);
  } catch {
    return true;
  }
}

export interface TrackSource {
  src: string;
  /** Lets go of the bytes behind `src`. */
  release(): void;
}

export async function loadTrack(url: string, signal: AbortSignal): Promise<TrackSource> {
  if (playsDirectly(url)) return { src: url, release: () => {} };
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const src = URL.createObjectURL(await response.blob());
  return { src, release: () => URL.revokeObjectURL(src) };
}
