// The PDF annotation store writes the sidecar only after the reader edited
// something: an editor that serialises a little elsewhere after a zoom is
// no edit, a command through pdf.js's UI manager (or its undo and redo) is.
import { describe, expect, it, vi } from "vitest";
import { createAnnotationStore, saveFailedText } from "../../../viewer/src/pdf/annotation_store";
import type { EditorLike, EditorUiManagerLike } from "../../../viewer/src/pdf/editor_types";

/** An editor manager in ink mode that holds `editors` and does nothing else. */
function inkUi(editors: ReturnType<EditorUiManagerLike["getEditors"]>) {
  return {
    getLayer: () => undefined,
    getEditors: () => editors,
    getMode: () => 15,
    updateParams() {},
    undo() {},
    redo() {},
    addCommands(_params: unknown) {},
    delete() {},
    unselectAll() {},
    commitOrRemove() {},
  } satisfies EditorUiManagerLike;
}

const STROKE = { annotationType: 15, pageIndex: 0, rect: [10, 20, 110, 40], paths: { lines: [[1, 2, 3, 4]], points: [[1, 2]] } };

// One page with one ink editor whose rectangle drifts by `drift` points, as pdf.js's does after a rescale.
function setUp(stored: string | null) {
  let drift = 0;
  const editor: EditorLike = {
    mode: 15,
    x: 0,
    y: 0,
    div: null,
    serialize: () => ({ ...STROKE, rect: STROKE.rect.map((n) => n + drift), id: "e1" }),
  };
  const saves: string[] = [];
  const ui = inkUi([editor]);
  const store = createAnnotationStore({
    stored: true,
    load: async () => stored,
    save: async (json) => void saves.push(json),
    setAside: async () => null,
    pageCount: () => 1,
    currentPageIndex: () => 0,
    uiManager: () => ui,
    showStatus() {},
    drawing: () => false,
  });
  store.watchEdits(ui);
  return { store, ui, saves, drift: (pt: number) => (drift = pt) };
}

describe("saving annotations", () => {
  it("writes nothing for a drifted editor, however often the view saves, until an edit", async () => {
    const { store, ui, saves, drift } = setUp(JSON.stringify([STROKE]));
    await store.loaded;
    drift(1.5);
    await store.flush();
    await store.flush();
    expect(saves).toEqual([]);
    ui.addCommands({});
    await store.flush();
    expect(saves.length).toBe(1);
    // Saved once, the same list is not written again without a further edit.
    drift(3);
    await store.flush();
    expect(saves.length).toBe(1);
  });

  it.each([
    ["a command", (t: ReturnType<typeof setUp>) => t.ui.addCommands({})],
    ["undo", (t: ReturnType<typeof setUp>) => t.ui.undo()],
    ["redo", (t: ReturnType<typeof setUp>) => t.ui.redo()],
    ["pdf.js's own undo key", (t: ReturnType<typeof setUp>) => t.store.noteEdit()],
  ])("writes a new stroke after %s", async (_, edit) => {
    const t = setUp(null);
    await t.store.loaded;
    await t.store.flush();
    expect(t.saves).toEqual([]);
    edit(t);
    await t.store.flush();
    expect(t.saves.map((j) => JSON.parse(j))).toEqual([[{ ...STROKE }]]);
  });
});

describe("a save that fails", () => {
  it("is told with the back end's reason, tried again every 3 s, and told once made", async () => {
    vi.useFakeTimers();
    try {
      let full = true;
      const saves: string[] = [];
      const said: string[] = [];
      const ui = inkUi([{ mode: 15, x: 0, y: 0, div: null, serialize: () => ({ ...STROKE, id: "e1" }) }]);
      const store = createAnnotationStore({
        stored: true,
        load: async () => null,
        save: async (json) => {
          if (full) throw "주석 저장 실패: 디스크에 빈 공간이 없습니다.";
          saves.push(json);
        },
        setAside: async () => null,
        pageCount: () => 1,
        currentPageIndex: () => 0,
        uiManager: () => ui,
        showStatus: (t) => void said.push(t),
        drawing: () => false,
      });
      store.watchEdits(ui);
      await store.loaded;
      ui.addCommands({});
      await store.flush();
      expect(said).toEqual(["주석을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 저장될 때까지 다시 시도합니다."]);
      await vi.advanceTimersByTimeAsync(3000);
      expect(saves).toEqual([]);
      expect(said).toHaveLength(1); // told once, not at every try
      full = false;
      await vi.advanceTimersByTimeAsync(3000);
      expect(saves.map((j) => JSON.parse(j))).toEqual([[{ ...STROKE }]]);
      expect(said.at(-1)).toBe("주석이 이제 저장됐습니다.");
      await vi.advanceTimersByTimeAsync(30000);
      expect(saves).toHaveLength(1);
      store.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["주석 저장 실패: 디스크에 빈 공간이 없습니다.", "주석을 저장하지 못했습니다. 디스크에 빈 공간이 없습니다. 저장될 때까지 다시 시도합니다."],
    ["주석 저장 실패: Input/output error", "주석을 저장하지 못했습니다. 저장될 때까지 다시 시도합니다."],
    [new Error("x"), "주석을 저장하지 못했습니다. 저장될 때까지 다시 시도합니다."],
  ])("%s reads %j", (error, text) => {
    expect(saveFailedText(error)).toBe(text);
  });
});
