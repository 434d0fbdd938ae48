// The audiobook player: the reading order as a track list played by the
// platform's audio element, one track after another, remembering track and
// time under "audiobook:" and the book id.
import type { MediaViewOptions } from "../book/media_views";
import type { MediaView } from "../book/state";
import { setStatus } from "../chrome/status";
import { AUDIO_KEY_PREFIX, AUDIO_SAVE_EVERY_MS, audioPositionText, parseAudioPosition, trackLabel } from "./audio_rules";
import { clampIndex, mediaItems, type MediaItem } from "./reading_order";
import { readStored, writeStored } from "./stored";
import { loadTrack, playsDirectly, type TrackSource } from "./track_source";

const SEEK_LOOK_MS = 500;
const SEEK_LOOKS = 20;

export function startAudioView(options: MediaViewOptions): MediaView {
  const items = mediaItems(options.manifest, options.baseUrl);
  const key = AUDIO_KEY_PREFIX + options.bookId;

  const root = document.createElement("div");
  root.className = "audio-viewer";
  const nowPlaying = document.createElement("div");
  nowPlaying.className = "now-playing";
  const audio = document.createElement("audio");
  audio.controls = true;
  const list = document.createElement("ol");
  list.className = "track-list";
  const rows = items.map((item, i) => {
    const li = document.createElement("li");
    li.textContent = trackLabel(item);
    li.addEventListener("click", () => choose(i, 0, true));
    return li;
  });
  list.append(...rows);
  root.append(nowPlaying, audio, list);
  options.container.appendChild(root);

  let current = 0;
  // A start time not yet applied to the element; until it is, it (not the
  // element's 0) is where the listener is.
  let pendingSeek: number | null = null;
  let lastSave = -Infinity;

  const save = () => {
    lastSave = performance.now();
    writeStored(key, audioPositionText({ i: current, t: pendingSeek ?? audio.currentTime }));
  };

  // WebKitGTK can load an MP3 up to its metadata before it knows the
  // duration (0 until then) and then learn it on a later "progress" without
  // any "durationchange"; a seek made meanwhile lands at 0. So the start
  // time waits for a known duration, looked at on each of these events and
  // then every half second for ten seconds.
  let seekTimer: ReturnType<typeof setTimeout> | undefined;
  let seekLooks = 0;
  const seekWhenKnown = () => {
    clearTimeout(seekTimer);
    if (pendingSeek === null || audio.readyState < HTMLMediaElement.HAVE_METADATA) return;
    if (!(Number.isFinite(audio.duration) && audio.duration > 0)) {
      if (seekLooks++ < SEEK_LOOKS) seekTimer = setTimeout(seekWhenKnown, SEEK_LOOK_MS);
      return;
    }
    const at = pendingSeek;
    pendingSeek = null;
    audio.currentTime = at;
  };
  const SEEK_EVENTS = ["loadedmetadata", "durationchange", "canplay", "progress", "canplaythrough"];

  // The track being fetched and the bytes of the one loaded, when the
  // element cannot read the publication's address itself.
  let loading: AbortController | null = null;
  let source: TrackSource | null = null;

  const startPlaying = (play: boolean) => {
    if (play) audio.play().catch(() => {}); // a refused start leaves the track chosen, paused
  };

  function letGo(): void {
    loading?.abort();
    loading = null;
    source?.release();
    source = null;
  }

  function setSource(item: MediaItem, play: boolean): void {
    letGo();
    if (playsDirectly(item.url)) {
      audio.preload = "metadata";
      audio.src = item.url;
      startPlaying(play);
      return;
    }
    audio.removeAttribute("src");
    audio.load();
    const ctl = new AbortController();
    loading = ctl;
    loadTrack(item.url, ctl.signal).then(
      (loaded) => {
        if (loading !== ctl) return loaded.release();
        loading = null;
        source = loaded;
        // The bytes are in memory already: reading them all costs nothing and
        // tells the duration sooner.
        audio.preload = "auto";
        audio.src = loaded.src;
        startPlaying(play);
      },
      (e: unknown) => {
        if (loading !== ctl) return;
        loading = null;
        console.warn("audio track", item.url, e);
        setStatus(`error: ${item.href}: ${e instanceof Error ? e.message : String(e)}`);
      },
    );
  }

  function choose(index: number, start: number, play: boolean): void {
    if (items.length === 0) return;
    current = clampIndex(index, items.length);
    const item = items[current];
    pendingSeek = start > 0 ? start : null;
    seekLooks = 0;
    clearTimeout(seekTimer);
    setSource(item, play);
    rows.forEach((row, i) => row.classList.toggle("active", i === current));
    nowPlaying.textContent = item.title ?? item.href;
    options.setPage(current + 1, items.length);
    save();
  }

  const onTimeUpdate = () => {
    if (!audio.paused && performance.now() - lastSave >= AUDIO_SAVE_EVERY_MS) save();
  };
  // A pause keeps the exact place instead of one up to two seconds old.
  const onPause = () => save();
  const onEnded = () => {
    if (current + 1 < items.length) choose(current + 1, 0, true);
  };
  // A track the platform cannot read or decode says so instead of sitting still.
  const onError = () => {
    const error = audio.error;
    if (!error || !audio.getAttribute("src")) return;
    console.warn("audio track", items[current]?.url, error.code, error.message);
    setStatus(`error: ${items[current]?.href}: ${error.message || `media error ${error.code}`}`);
  };
  audio.addEventListener("error", onError);
  for (const type of SEEK_EVENTS) audio.addEventListener(type, seekWhenKnown);
  audio.addEventListener("timeupdate", onTimeUpdate);
  audio.addEventListener("pause", onPause);
  audio.addEventListener("ended", onEnded);

  const saved = parseAudioPosition(readStored(key));
  if (items.length === 0) options.setPage(null);
  else choose(saved.i, saved.t, false);

  return {
    hooks: {
      next: () => choose(current + 1, 0, true),
      prev: () => choose(current - 1, 0, true),
      goto: (page: number) => choose(page - 1, 0, true),
      first: () => choose(0, 0, true),
      last: () => choose(items.length - 1, 0, true),
    },
    cleanup: () => {
      audio.removeEventListener("pause", onPause);
      audio.removeEventListener("timeupdate", onTimeUpdate);
      audio.removeEventListener("ended", onEnded);
      for (const type of SEEK_EVENTS) audio.removeEventListener(type, seekWhenKnown);
      clearTimeout(seekTimer);
      audio.removeEventListener("error", onError);
      if (!audio.paused) save();
      audio.pause();
      // Let go of the stream, its decoder and its bytes, not just the sound.
      audio.removeAttribute("src");
      audio.load();
      letGo();
      root.remove();
    },
  };
}
