// The parts of pdf.js's annotation editor that the view uses, typed loosely:
// pdf.js publishes no types for its editor internals.

export interface EditorLike {
  mode: number;
  annotationElementId?: string | null;
  isClone?: boolean;
  div?: HTMLElement | null;
  /** Top-left corner as fractions of the page. */
  x: number;
  y: number;
  serialize(isForCopying?: boolean): Record<string, unknown> | null;
  /** The rectangle, in PDF units, that its serialisation carries. */
  getPDFRect?(): number[];
  fixAndSetPosition?(): void;
}

export interface EditorLayerLike {
  div: HTMLElement | null;
  isEmpty: boolean;
  deserialize(data: Record<string, unknown>): Promise<EditorLike | null>;
  addOrRebuild(editor: EditorLike): void;
  addUndoableEditor?(editor: EditorLike): void;
  addNewEditor(data?: Record<string, unknown>): void;
  commitOrRemove(): boolean;
}

export interface EditorUiManagerLike {
  getLayer(pageIndex: number): EditorLayerLike | undefined;
  getEditors(pageIndex: number): Iterable<EditorLike>;
  getMode(): number;
  updateParams(type: number, value: unknown): void;
  undo(): void;
  redo(): void;
  /** pdf.js's one door for an edit onto its undo list. */
  addCommands?(params: unknown): void;
  delete(): void;
  unselectAll(): void;
  commitOrRemove(): void;
}
