// The audiobook player: the reading order as a track list played by the
// platform's audio element, one track after another, remembering track and
// time under "audiobook:" and the book id.
import type { MediaViewOptions } from "../book/media_views";
import * as progress from "../chrome/progress";
import type { MediaView } from "../book/state";
import { setStatus, statusText } from "../chrome/status";
import {
  AUDIO_KEY_PREFIX,
  AUDIO_SAVE_EVERY_MS,
  audioPositionText,
  hasStuck,
  parseAudioPosition,
  reopenPlace,
  STUCK_REOPENS,
  trackFailedText,
  trackLabel,
  watchMoves,
  type MoveWatch,
  type PlayLook,
} from "./audio_rules";
import { clampIndex, mediaItems, type MediaItem } from "./reading_order";
import { readStored, writeStored } from "./stored";
import { loopbackBaseFor, streamAddress } from "./track_source";

const SEEK_LOOK_MS = 500;
const SEEK_LOOKS = 20;
const MOVES_LOOK_MS = 1000;

function playLook(audio: HTMLAudioElement): PlayLook {
  const buffered: Array<[number, number]> = [];
  for (let i = 0; i < audio.buffered.length; i++) buffered.push([audio.buffered.start(i), audio.buffered.end(i)]);
  return { paused: audio.paused, ended: audio.ended, seeking: audio.seeking, time: audio.currentTime, duration: audio.duration, buffered };
}

export async function startAudioView(options: MediaViewOptions): Promise<MediaView> {
  const items = mediaItems(options.manifest, options.baseUrl);
  const key = AUDIO_KEY_PREFIX + options.bookId;
  const publicationBase = new URL(".", options.baseUrl).href;
  const loopbackBase = await loopbackBaseFor(publicationBase);
  const addressOf = (item: MediaItem) => streamAddress(item.url, publicationBase, loopbackBase);

  const root = document.createElement("div");
  root.className = "audio-viewer";
  const nowPlaying = document.createElement("div");
  nowPlaying.className = "now-playing";
  const audio = document.createElement("audio");
  audio.controls = true;
  // The element reads the start of a track until the reader plays it, then streams.
  audio.preload = "metadata";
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
  // Whether the reader wants sound: the choice asked to play, or the element played since.
  let wantPlay = false;
  // The current choice was loaded again once after it failed.
  let retried = false;
  // The first choice, of the remembered place: a finished book found only
  // once the last track's length is known still reopens at the start.
  let restoring = false;
  // The status line's text about a track that failed, and the track the
  // player moved on to from it (which leaves the text standing while it plays).
  let failureShown: string | null = null;
  let movedOnTo: number | null = null;
  /** The tracks that failed in a row, the player moving on from each to the next. */
  let skipped: string[] = [];
  let loadingShown = false;
  // Whether the playing time moves while its bytes are at hand, and how
  // often the current choice was reopened because it did not.
  let moveWatch: MoveWatch | null = null;
  let stuckReopens = 0;

  const save = () => {
    lastSave = performance.now();
    writeStored(key, audioPositionText({ i: current, t: pendingSeek ?? audio.currentTime }));
  };

  const showLoading = (on: boolean) => {
    if (on === loadingShown) return;
    loadingShown = on;
    if (on) progress.busy();
    else progress.idle();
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
    if (restoring) {
      const place = reopenPlace({ i: current, t: at }, items.length, audio.duration);
      if (place.i !== current || place.t !== at) return choose(place.i, place.t, false);
    }
    pendingSeek = null;
    restoring = false;
    audio.currentTime = at;
  };
  const SEEK_EVENTS = ["loadedmetadata", "durationchange", "canplay", "progress", "canplaythrough"];

  function load(item: MediaItem): void {
    audio.src = addressOf(item);
    showLoading(true);
    if (wantPlay) audio.play().catch(() => {}); // a refused start leaves the track chosen, paused
  }

  function choose(index: number, start: number, play: boolean, first = false): void {
    if (items.length === 0) return;
    current = clampIndex(index, items.length);
    const item = items[current];
    pendingSeek = start > 0 ? start : null;
    seekLooks = 0;
    clearTimeout(seekTimer);
    wantPlay = play;
    retried = false;
    moveWatch = null;
    stuckReopens = 0;
    restoring = first;
    load(item);
    rows.forEach((row, i) => row.classList.toggle("active", i === current));
    nowPlaying.textContent = item.title ?? item.href;
    options.setPage(current + 1, items.length);
    save();
  }

  const onTimeUpdate = () => {
    if (!audio.paused && performance.now() - lastSave >= AUDIO_SAVE_EVERY_MS) save();
  };
  // A pause keeps the exact place instead of one up to two seconds old.
  const onPause = () => {
    if (!audio.ended) wantPlay = false;
    save();
  };
  const onPlay = () => (wantPlay = true);
  const onEnded = () => {
    if (current + 1 < items.length) choose(current + 1, 0, true);
  };
  const onLoaded = () => {
    if (!wantPlay) showLoading(false);
  };
  const onCanPlay = () => showLoading(false);
  const onPlaying = () => {
    showLoading(false);
    // An old failure goes once another track plays; the track the player
    // moved on to from it leaves it standing, so the reader learns of the skip.
    if (failureShown !== null && current !== movedOnTo) {
      if (statusText() === failureShown) setStatus("");
      failureShown = null;
      movedOnTo = null;
    }
  };
  // A track that fails once it began loading is loaded again once, where it
  // was; a second failure says which track could not be played and, when
  // the reader wanted sound, goes on with the next.
  const onError = () => {
    const error = audio.error;
    if (!error || !audio.getAttribute("src")) return;
    const item = items[current];
    // By its href: the loopback address carries the run's token, which stays out of the log.
    console.warn("audio track", item.href, error.code, error.message);
    if (!retried) {
      retried = true;
      if (pendingSeek === null && audio.currentTime > 0) pendingSeek = audio.currentTime;
      seekLooks = 0;
      load(item);
      return;
    }
    showLoading(false);
    // A failure of the track moved on to from another adds to the message still up.
    const inARow = failureShown !== null && current === movedOnTo && statusText() === failureShown;
    skipped = inARow ? [...skipped, item.title ?? item.href] : [item.title ?? item.href];
    failureShown = trackFailedText(skipped);
    setStatus(failureShown);
    movedOnTo = null;
    if (wantPlay && current + 1 < items.length) {
      movedOnTo = current + 1;
      choose(current + 1, 0, true);
    }
  };
  // A track stuck in the media stack is opened again where it stands, which
  // builds the element's playback anew; it asks the server for the bytes again.
  const lookAtMoves = () => {
    const now = performance.now();
    moveWatch = watchMoves(moveWatch, playLook(audio), now);
    if (!hasStuck(moveWatch, now) || stuckReopens >= STUCK_REOPENS) return;
    stuckReopens++;
    moveWatch = null;
    const item = items[current];
    console.warn("audio track stuck", item.href, audio.currentTime);
    if (pendingSeek === null && audio.currentTime > 0) pendingSeek = audio.currentTime;
    seekLooks = 0;
    load(item);
  };
  const movesTimer = setInterval(lookAtMoves, MOVES_LOOK_MS);

  audio.addEventListener("error", onError);
  for (const type of SEEK_EVENTS) audio.addEventListener(type, seekWhenKnown);
  audio.addEventListener("timeupdate", onTimeUpdate);
  audio.addEventListener("pause", onPause);
  audio.addEventListener("play", onPlay);
  audio.addEventListener("ended", onEnded);
  audio.addEventListener("loadedmetadata", onLoaded);
  audio.addEventListener("canplay", onCanPlay);
  audio.addEventListener("playing", onPlaying);

  if (items.length === 0) options.setPage(null);
  else {
    const saved = parseAudioPosition(readStored(key));
    const place = reopenPlace({ i: clampIndex(saved.i, items.length), t: saved.t }, items.length, items[items.length - 1].duration);
    choose(place.i, place.t, false, true);
  }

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
      audio.removeEventListener("play", onPlay);
      audio.removeEventListener("timeupdate", onTimeUpdate);
      audio.removeEventListener("ended", onEnded);
      audio.removeEventListener("loadedmetadata", onLoaded);
      audio.removeEventListener("canplay", onCanPlay);
      audio.removeEventListener("playing", onPlaying);
      for (const type of SEEK_EVENTS) audio.removeEventListener(type, seekWhenKnown);
      clearTimeout(seekTimer);
      clearInterval(movesTimer);
      audio.removeEventListener("error", onError);
      showLoading(false);
      if (!audio.paused) save();
      audio.pause();
      // Let go of the stream and its decoder, not just the sound.
      audio.removeAttribute("src");
      audio.load();
      root.remove();
    },
  };
}
