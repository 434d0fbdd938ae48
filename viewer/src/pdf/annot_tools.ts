// The annotation tools in the toolbar: mode buttons, undo, redo, delete, the
// parameter pop-up and the image stamp. Every listener is bound to one
// signal, so the view's clean-up removes them all at once.
import { HIGHLIGHT_PALETTE } from "../paint/palette";
import type { EditorUiManagerLike } from "./editor_types";

export const EDITOR_MODES = { NONE: 0, FREETEXT: 3, HIGHLIGHT: 9, STAMP: 13, INK: 15 } as const;

export const PARAM = {
  FREETEXT_SIZE: 11,
  FREETEXT_COLOR: 12,
  INK_COLOR: 21,
  INK_THICKNESS: 22,
  INK_OPACITY: 23,
  HIGHLIGHT_COLOR: 31,
  HIGHLIGHT_THICKNESS: 32,
  HIGHLIGHT_FREE: 33,
  HIGHLIGHT_SHOW_ALL: 34,
} as const;

export const NO_LAYER_FOR_IMAGE = "이 쪽에는 이미지를 넣을 수 없습니다.";

export interface ToolParams {
  highlightColor: string;
  highlightThickness: number;
  textColor: string;
  textSize: number;
  inkColor: string;
  inkThickness: number;
  inkOpacity: number;
}

export const START_PARAMS: ToolParams = {
  highlightColor: HIGHLIGHT_PALETTE[0],
  highlightThickness: 12,
  textColor: "#222222",
  textSize: 10,
  inkColor: "#222222",
  inkThickness: 3,
  inkOpacity: 1,
};

export interface EditingState {
  hasSomethingToUndo: boolean;
  hasSomethingToRedo: boolean;
  hasSelectedEditor: boolean;
}

/** The tool parameters after pdf.js reports changed parameters ([type, value] pairs). */
export function followParams(params: ToolParams, details: ReadonlyArray<readonly [number, unknown]>): ToolParams {
  const next = { ...params };
  for (const [type, value] of details) {
    if (type === PARAM.FREETEXT_SIZE && typeof value === "number") next.textSize = value;
    else if (type === PARAM.FREETEXT_COLOR && typeof value === "string") next.textColor = value;
    else if (type === PARAM.INK_COLOR && typeof value === "string") next.inkColor = value;
    else if (type === PARAM.INK_THICKNESS && typeof value === "number") next.inkThickness = value;
    else if (type === PARAM.INK_OPACITY && typeof value === "number") next.inkOpacity = value > 1 ? value / 100 : value;
    else if (type === PARAM.HIGHLIGHT_COLOR && typeof value === "string") next.highlightColor = value;
    else if (type === PARAM.HIGHLIGHT_THICKNESS && typeof value === "number") next.highlightThickness = value;
  }
  return next;
}

export interface ToolsDeps {
  signal: AbortSignal;
  uiManager(): EditorUiManagerLike | null;
  mode(): number;
  setMode(mode: number): void;
  editing(): EditingState;
  params(): ToolParams;
  setParams(p: ToolParams): void;
  addStamp(): void;
  changed(): void;
}

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T | null;

function setRange(id: string, value: number, shown: string): void {
  const input = byId<HTMLInputElement>(id);
  if (!input) return;
  input.value = String(value);
  const out = input.closest(".annot-row")?.querySelector("output");
  if (out) out.textContent = shown;
}

/** Shows the mode, the editing state and the parameters in the toolbar. */
export function refreshTools(mode: number, editing: EditingState, params: ToolParams): void {
  const tools = byId("pdf-annot-tools");
  if (!tools) return;
  for (const b of tools.querySelectorAll<HTMLButtonElement>("button[data-mode]")) {
    b.setAttribute("aria-pressed", String(Number(b.dataset.mode) === mode && mode !== EDITOR_MODES.NONE));
  }
  const undo = byId<HTMLButtonElement>("pdf-annot-undo");
  const redo = byId<HTMLButtonElement>("pdf-annot-redo");
  const del = byId<HTMLButtonElement>("pdf-annot-delete");
  if (undo) undo.disabled = !editing.hasSomethingToUndo;
  if (redo) redo.disabled = !editing.hasSomethingToRedo;
  if (del) del.disabled = !editing.hasSelectedEditor;
  const active = mode !== EDITOR_MODES.NONE;
  tools.classList.toggle("annot-editing", active);
  const pop = byId("pdf-annot-params");
  if (pop) {
    pop.hidden = !active;
    for (const s of pop.querySelectorAll<HTMLElement>("section[data-for]")) s.hidden = Number(s.dataset.for) !== mode;
  }
  for (const chip of tools.querySelectorAll<HTMLElement>(".annot-chip[data-color]")) {
    chip.classList.toggle("active", chip.dataset.color?.toLowerCase() === params.highlightColor.toLowerCase());
  }
  setRange("pdf-hl-thickness", params.highlightThickness, String(params.highlightThickness));
  setRange("pdf-text-size", params.textSize, String(params.textSize));
  setRange("pdf-ink-thickness", params.inkThickness, String(params.inkThickness));
  const opacity = Math.round(params.inkOpacity * 100);
  setRange("pdf-ink-opacity", opacity, `${opacity}%`);
  const textColor = byId<HTMLInputElement>("pdf-text-color");
  if (textColor) textColor.value = params.textColor;
  const inkColor = byId<HTMLInputElement>("pdf-ink-color");
  if (inkColor) inkColor.value = params.inkColor;
}

/** Puts the tools back as they are with no document: nothing pressed, no pop-up. */
export function resetTools(): void {
  const tools = byId("pdf-annot-tools");
  tools?.classList.remove("annot-editing");
  const pop = byId("pdf-annot-params");
  if (pop) pop.hidden = true;
  for (const b of tools?.querySelectorAll<HTMLButtonElement>("button[data-mode]") ?? []) b.setAttribute("aria-pressed", "false");
}

export function installTools(deps: ToolsDeps): void {
  const { signal } = deps;
  const tools = byId("pdf-annot-tools");
  if (!tools) return;
  const refresh = () => refreshTools(deps.mode(), deps.editing(), deps.params());
  const param = (type: number, value: unknown) => {
    try {
      deps.uiManager()?.updateParams(type, value);
    } catch (e) {
      console.warn("annot param", type, e);
    }
  };
  const update = (change: Partial<ToolParams>) => deps.setParams({ ...deps.params(), ...change });

  tools.addEventListener("click", () => deps.changed(), { signal });
  for (const b of tools.querySelectorAll<HTMLButtonElement>("button[data-mode]")) {
    b.addEventListener(
      "click",
      () => {
        const mode = Number(b.dataset.mode);
        deps.setMode(deps.mode() === mode ? EDITOR_MODES.NONE : mode);
      },
      { signal },
    );
  }
  for (const chip of tools.querySelectorAll<HTMLButtonElement>(".annot-chip[data-color]")) {
    chip.addEventListener(
      "click",
      () => {
        const color = chip.dataset.color ?? HIGHLIGHT_PALETTE[0];
        update({ highlightColor: color });
        param(PARAM.HIGHLIGHT_COLOR, color);
        refresh();
      },
      { signal },
    );
  }
  const action = (id: string, run: (ui: EditorUiManagerLike) => void) =>
    byId(id)?.addEventListener(
      "click",
      () => {
        const ui = deps.uiManager();
        if (ui) run(ui);
        refresh();
      },
      { signal },
    );
  action("pdf-annot-undo", (ui) => ui.undo());
  action("pdf-annot-redo", (ui) => ui.redo());
  action("pdf-annot-delete", (ui) => ui.delete());

  const onInput = (id: string, apply: (input: HTMLInputElement) => void) =>
    byId<HTMLInputElement>(id)?.addEventListener(
      "input",
      (e) => {
        apply(e.currentTarget as HTMLInputElement);
        refresh();
        deps.changed();
      },
      { signal },
    );
  onInput("pdf-hl-thickness", (i) => {
    update({ highlightThickness: Number(i.value) });
    param(PARAM.HIGHLIGHT_THICKNESS, Number(i.value));
  });
  onInput("pdf-hl-showall", (i) => param(PARAM.HIGHLIGHT_SHOW_ALL, i.checked));
  onInput("pdf-text-color", (i) => {
    update({ textColor: i.value });
    param(PARAM.FREETEXT_COLOR, i.value);
  });
  onInput("pdf-text-size", (i) => {
    update({ textSize: Number(i.value) });
    param(PARAM.FREETEXT_SIZE, Number(i.value));
  });
  onInput("pdf-ink-color", (i) => {
    update({ inkColor: i.value });
    param(PARAM.INK_COLOR, i.value);
  });
  onInput("pdf-ink-thickness", (i) => {
    update({ inkThickness: Number(i.value) });
    param(PARAM.INK_THICKNESS, Number(i.value));
  });
  onInput("pdf-ink-opacity", (i) => {
    update({ inkOpacity: Number(i.value) / 100 });
    param(PARAM.INK_OPACITY, Number(i.value) / 100);
  });
  byId("pdf-stamp-add")?.addEventListener("click", () => deps.addStamp(), { signal });
  refresh();
}

/** Applies pdf.js's reported parameters to the tool parameters and the two inputs they steer. */
export function applyReportedParams(params: ToolParams, details: ReadonlyArray<readonly [number, unknown]>): ToolParams {
  for (const [type, value] of details) {
    if (type === PARAM.HIGHLIGHT_FREE) {
      const t = byId<HTMLInputElement>("pdf-hl-thickness");
      if (t) t.disabled = value !== true;
    } else if (type === PARAM.HIGHLIGHT_SHOW_ALL) {
      const c = byId<HTMLInputElement>("pdf-hl-showall");
      if (c) c.checked = value === true;
    }
  }
  return followParams(params, details);
}
