// The read-aloud player: reads the shown page sentence by sentence, marks the
// sentence being spoken, and turns the pages as it goes. Every start, stop and
// restart takes a new run generation; each waiting step checks it and gives
// up once it has changed, so a late answer, timer or page turn never acts for
// a reading that is over. The reading follows the reader: when another
// chapter comes to be shown (a jump, a page turn back, a search hit), or the
// reader turns or scrolls the chapter read to another page, it goes on from
// the first sentence of the page now shown. A page without text (a cover,
// an image) is read past: reading goes on in the next item with text. The
// player's own page turns happen only before a sentence is marked, so a
// sentence that moves on the screen while it is marked was moved by the
// reader.
import { paintSpokenRange } from "../paint/painter";
import { moveHooks } from "../book/move_hooks";
import { pendingMoves } from "../book/navigator_moves";
import { MOVE_WAIT_MS } from "../book/move_queue";
import { readerState } from "../book/state";
import { setStatus, withdrawStatus } from "../chrome/status";
import { installedVoices } from "./catalogue";
import { frameTextValid, readFrameText, sentenceRange, type FrameText } from "./frame_text";
import { frameHref, frameToRead, rangePageDistance } from "./frames";
import { pauseNative, resumeNative, setNativeRate, speakWithNative, stopNative } from "./native_engine";
import { clampRate, loadRate, loadVoice, storeRate, storeVoice } from "./settings";
import { pauseSystem, resumeSystem, setSystemRate, speakWithSystem, stopSystem, systemSpeechAvailable } from "./system_engine";
import { systemVoices } from "./system_voices";
import { engineFor, nativeCandidate, systemCandidate, type EngineChoice } from "./voice_choice";

export type PlayerState = "idle" | "speaking" | "paused";

export const NOT_SUPPORTED = "이 엔진은 읽어주기를 지원하지 않습니다";
export const NOTHING_TO_READ = "읽을 본문이 없습니다";
export const PLACE_LOST = "읽던 자리를 잃었습니다";
export const READING_DONE = "읽어주기 끝";

/** Page turns to bring a sentence onto the screen before it is spoken anyway. */
export const FOLLOW_TURNS = 8;
/** Page turns without a readable frame before reading ends. */
export const NEXT_FRAME_TURNS = 12;
export const TURN_SETTLE_MS = 320;
export const NEXT_FRAME_WAIT_MS = 1600;
/** How long reading waits for the chapter a jump goes to before it gives up the place. */
export const COMING_FRAME_WAIT_MS = 10000;
const PAUSE_POLL_MS = 200;
const MOVE_POLL_MS = 50;
const RESTART_DELAY_MS = 60;
/** How often a sentence being spoken checks that its chapter and page are still the ones shown. */
const SHOWN_CHECK_MS = 250;

let state: PlayerState = "idle";
let run = 0;
let block: FrameText | null = null;
let sentence = 0;
let rate = 1;
let chosenVoice = "";
/** The sentence marked last and how far from the page shown it lay then. */
let marked: { model: FrameText; index: number; distance: number } | null = null;
/** Set when the reader has moved: reading, once it runs again, goes on from the page shown then. */
let fromShownPage = false;
/** The text shown last for a reading that stopped or could not start: taken back when reading starts. */
let stopText = "";
const stateListeners = new Set<() => void>();

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function setState(next: PlayerState): void {
  if (state === next) return;
  state = next;
  for (const fn of stateListeners) fn();
}

export const playerState = (): PlayerState => state;
export const playerRate = (): number => rate;
export const chosenVoiceName = (): string => chosenVoice;

export function onPlayerStateChange(fn: () => void): void {
  stateListeners.add(fn);
}

/** Reads the stored rate and voice; called once at page start. */
export function loadPlayerSettings(): void {
  rate = loadRate();
  chosenVoice = loadVoice();
  setNativeRate(rate);
  setSystemRate(rate);
}

/** There is something to speak with: the platform's synthesis or an installed built-in voice. */
export function playerSupported(): boolean {
  return systemSpeechAvailable() || installedVoices().length > 0;
}

function stopEngines(): void {
  stopSystem();
  stopNative();
}

function readShownFrame(): FrameText | null {
  const shown = frameToRead();
  if (!shown) return null;
  return readFrameText(shown.window, frameHref(shown.window), readerState.bookLanguage);
}

/**
 * The block has gone from the screen: its frame left the page, or another
 * frame is shown in its place (the navigator keeps frames near the shown
 * chapter in the page, hidden). While no frame is shown at all, as in the
 * middle of a jump, nothing is decided yet.
 */
function blockGone(model: FrameText): boolean {
  if (!frameTextValid(model)) return true;
  const shown = frameToRead();
  return shown !== null && shown.window !== model.window;
}

/** The last item of the reading order: past it there is nothing to turn to. */
function isLastItem(href: string): boolean {
  const order = readerState.readingOrder;
  return order.length > 0 && href !== "" && order[order.length - 1] === href;
}

function sentenceDistance(model: FrameText, index: number): number | null {
  const range = sentenceRange(model, index);
  return range ? rangePageDistance(range, model.window) : null;
}

/**
 * The first sentence on the shown page or after it. When every sentence laid
 * out lies before the page shown (the continuous view shows only the end of
 * the item), the block is read through: the count of its sentences. 0 when
 * none is laid out.
 */
function firstSentenceToRead(model: FrameText): number {
  let before = false;
  for (let i = 0; i < model.sentences.length; i++) {
    const distance = sentenceDistance(model, i);
    if (distance !== null && distance >= 0) return i;
    if (distance !== null) before = true;
  }
  return before ? model.sentences.length : 0;
}

/**
 * The reader has moved away from the sentence to read: the one marked last
 * no longer lies where it was marked (the page was turned or scrolled), or
 * the next one lies before the page shown. Reading itself only ever moves on.
 */
function movedByReader(model: FrameText): boolean {
  const next = sentenceDistance(model, sentence);
  if (next !== null && next < 0) return true;
  if (!marked || marked.model !== model) return false;
  const distance = sentenceDistance(model, marked.index);
  return distance !== null && distance !== marked.distance;
}

/** Reading goes on from the first sentence of the page the reader now sees. */
function goOnFromShownPage(model: FrameText): void {
  marked = null;
  fromShownPage = false;
  sentence = firstSentenceToRead(model);
}

function markSentence(model: FrameText, index: number, range: Range | null): void {
  // The painter keeps one sentence mark, in the frame the range belongs to.
  paintSpokenRange(range);
  const distance = range ? rangePageDistance(range, model.window) : null;
  marked = distance === null ? null : { model, index, distance };
}

export function play(): void {
  if (!playerSupported()) {
    setStatus(NOT_SUPPORTED);
    return;
  }
  if (state === "paused") {
    // The paused sentence is said on only while the reader still sees it.
    if (block && (blockGone(block) || movedByReader(block))) {
      fromShownPage = true;
      restart();
      return;
    }
    resumeSystem();
    resumeNative();
    setState("speaking");
    return;
  }
  if (state === "speaking") return;
  const shown = frameToRead();
  const model = readShownFrame();
  const hasText = model !== null && model.sentences.length > 0;
  // A page without text (a cover, an image) is read from the next item with text.
  if (!hasText && (!shown || isLastItem(frameHref(shown.window)))) {
    showStopText(NOTHING_TO_READ);
    return;
  }
  const gen = ++run;
  stopEngines();
  withdrawStatus(stopText);
  block = hasText ? model : null;
  if (hasText) goOnFromShownPage(model);
  setState("speaking");
  if (hasText) {
    void readingLoop(gen);
    return;
  }
  void moveToNextFrame(gen, { window: shown!.window, href: frameHref(shown!.window) }).then((moved) => {
    if (gen !== run) return;
    if (!moved) stop(NOTHING_TO_READ);
    else void readingLoop(gen);
  });
}

function showStopText(text: string): void {
  stopText = text;
  setStatus(text);
}

export function pause(): void {
  if (state !== "speaking") return;
  pauseSystem();
  pauseNative();
  setState("paused");
}

export function stop(text?: string): void {
  run++;
  block = null;
  marked = null;
  fromShownPage = false;
  paintSpokenRange(null);
  stopEngines();
  setState("idle");
  if (text) showStopText(text);
}

/** Speaks the current sentence again, with whatever changed since. */
function restart(): void {
  const gen = ++run;
  stopEngines();
  setState("speaking");
  setTimeout(() => {
    if (gen === run) void readingLoop(gen);
  }, RESTART_DELAY_MS);
}

export function setRate(value: number): void {
  const next = clampRate(value);
  if (next === rate) return;
  rate = next;
  storeRate(rate);
  setSystemRate(rate);
  setNativeRate(rate);
  if (state === "speaking") restart();
}

export function setVoice(name: string): void {
  if (name === chosenVoice) return;
  chosenVoice = name;
  storeVoice(name);
  if (state === "speaking") restart();
}

async function waitWhilePaused(gen: number): Promise<void> {
  while (state === "paused" && gen === run) await sleep(PAUSE_POLL_MS);
}

/**
 * Turns the page towards the sentence to read, once every move asked before
 * has answered: queued behind a jump the reader asked for, the turn would
 * move the chapter jumped to on. False, turning nothing, when the reader has
 * moved meanwhile (another chapter is shown, or the page was turned).
 */
async function turnTowards(gen: number, model: FrameText): Promise<boolean> {
  for (let waited = 0; pendingMoves() > 0 && waited < MOVE_WAIT_MS && gen === run; waited += MOVE_POLL_MS) {
    await sleep(MOVE_POLL_MS);
  }
  if (gen !== run || fromShownPage || blockGone(model)) return false;
  moveHooks.nextPage();
  return true;
}

/** A page turn has been given its time; a turn the navigator has not answered yet is waited for too (within limits). */
async function turnSettled(gen: number): Promise<void> {
  await sleep(TURN_SETTLE_MS);
  for (let waited = 0; pendingMoves() > 0 && waited < NEXT_FRAME_WAIT_MS && gen === run; waited += MOVE_POLL_MS) {
    await sleep(MOVE_POLL_MS);
  }
}

/**
 * The frame shown now, once it has text: a frame coming in after a jump may
 * still be loading, and the navigator shows it only some time after its
 * move, which on a far jump and a busy machine takes seconds. While no frame
 * is shown, or a move is under way, the chapter jumped to is still coming
 * and is waited for longer; a frame shown without text once the moves have
 * answered is a page without text.
 */
async function shownFrameSettled(gen: number): Promise<FrameText | null> {
  for (let waited = 0; ; waited += TURN_SETTLE_MS) {
    const model = readShownFrame();
    if (model && model.sentences.length > 0 && frameTextValid(model)) return model;
    const coming = !frameToRead() || pendingMoves() > 0;
    if (waited >= (coming ? COMING_FRAME_WAIT_MS : NEXT_FRAME_WAIT_MS)) return null;
    await sleep(TURN_SETTLE_MS);
    if (gen !== run) return null;
  }
}

/** Turns pages until a frame with text is shown; that frame becomes the current block. */
async function moveToNextFrame(gen: number, from: { window: Window; href: string }): Promise<boolean> {
  let lastWindow: Window = from.window;
  let lastHref = from.href;
  if (isLastItem(lastHref)) return false;
  for (let turn = 0; turn < NEXT_FRAME_TURNS; turn++) {
    await waitWhilePaused(gen);
    if (gen !== run) return false;
    moveHooks.nextPage();
    for (let waited = 0; waited < NEXT_FRAME_WAIT_MS; waited += TURN_SETTLE_MS) {
      await sleep(TURN_SETTLE_MS);
      if (gen !== run) return false;
      const shown = frameToRead();
      if (!shown) continue;
      const href = frameHref(shown.window);
      if (shown.window === lastWindow && href === lastHref) continue;
      lastWindow = shown.window;
      lastHref = href;
      const model = readFrameText(shown.window, href, readerState.bookLanguage);
      if (model && model.sentences.length > 0) {
        block = model;
        sentence = 0;
        return true;
      }
      if (isLastItem(href)) return false;
      break;
    }
  }
  return false;
}

/** The engine that reads text in `lang` with the voice chosen now. */
export function engineForLanguage(lang: string): EngineChoice {
  return engineFor(installedVoices().map(nativeCandidate), systemVoices().map(systemCandidate), chosenVoice, lang);
}

function speakSentence(model: FrameText, index: number): Promise<boolean> {
  const text = model.sentences[index].text;
  const lang = model.lang;
  const choice = engineForLanguage(lang);
  if (choice.engine === "system") return speakWithSystem(text, lang, chosenVoice);
  // The whole block has one language, so the next sentence goes to the same voice.
  const next = model.sentences[index + 1];
  return speakWithNative(text, lang, choice.id, next && { text: next.text, lang, voiceId: choice.id });
}

/**
 * Speaks a sentence; should its chapter leave the screen meanwhile (a jump
 * shows none for a while), or the reader turn its page, reading starts again
 * on the page shown.
 */
async function speakWhileShown(gen: number, model: FrameText, index: number): Promise<boolean> {
  const watch = setInterval(() => {
    if (gen !== run) clearInterval(watch);
    else if (state === "speaking" && (!frameToRead() || blockGone(model) || movedByReader(model))) {
      clearInterval(watch);
      // The page may still be moving: the sentence is chosen when reading runs again.
      fromShownPage = true;
      restart();
    }
  }, SHOWN_CHECK_MS);
  try {
    return await speakSentence(model, index);
  } finally {
    clearInterval(watch);
  }
}

/**
 * The reader has come to a page without text (an image page, a cover):
 * reading goes on in the next item with text. False, reading stopped, when
 * there is none, or when no frame is shown at all (the place is lost).
 */
async function readOnPastPageWithoutText(gen: number): Promise<boolean> {
  const shown = frameToRead();
  if (!shown) {
    stop(PLACE_LOST);
    return false;
  }
  const moved = await moveToNextFrame(gen, { window: shown.window, href: frameHref(shown.window) });
  if (gen !== run) return false;
  if (!moved) stop(READING_DONE);
  return moved;
}

async function readingLoop(gen: number): Promise<void> {
  while (gen === run && block) {
    // A platform that lets a paused utterance end would otherwise be handed the next one.
    await waitWhilePaused(gen);
    if (gen !== run) return;
    if (!frameToRead()) {
      // In the middle of a jump no chapter is shown: nothing is read until one is.
      const model = await shownFrameSettled(gen);
      if (gen !== run) return;
      if (!model) {
        if (!(await readOnPastPageWithoutText(gen))) return;
        continue;
      }
      if (model.window !== block.window) {
        block = model;
        goOnFromShownPage(model);
      }
    }
    if (blockGone(block)) {
      const model = await shownFrameSettled(gen);
      if (gen !== run) return;
      if (!model) {
        if (!(await readOnPastPageWithoutText(gen))) return;
        continue;
      }
      block = model;
      goOnFromShownPage(model);
    }
    const model = block;
    if (fromShownPage || movedByReader(model)) goOnFromShownPage(model);
    if (sentence >= model.sentences.length) {
      const moved = await moveToNextFrame(gen, model);
      if (gen !== run) return;
      if (!moved) {
        stop(READING_DONE);
        return;
      }
      continue;
    }
    let range = sentenceRange(model, sentence);
    for (let turn = 0; turn < FOLLOW_TURNS && range; turn++) {
      const distance = rangePageDistance(range, model.window);
      if (distance === null || distance <= 0) break;
      await waitWhilePaused(gen);
      if (gen !== run) return;
      if (!(await turnTowards(gen, model))) break;
      await turnSettled(gen);
      if (gen !== run) return;
      range = sentenceRange(model, sentence);
    }
    if (gen !== run) return;
    // The reader went elsewhere while reading turned towards the sentence: reading goes on there.
    if (fromShownPage || blockGone(model)) continue;
    // A turn does not pass the sentence by: lying behind the page now, the reader moved on meanwhile.
    const after = range ? rangePageDistance(range, model.window) : null;
    if (after !== null && after < 0) {
      fromShownPage = true;
      continue;
    }
    markSentence(model, sentence, range);
    const spoken = await speakWhileShown(gen, model, sentence);
    if (gen !== run) return;
    if (!spoken) {
      stop();
      return;
    }
    sentence++;
  }
}
