// The page's modules stand in layers: no module reaches itself again through
// its imports. A circle makes evaluation order depend on which file happens
// to load first, which is how a listener or a constant ends up undefined.
// The folders stand in floors too: a folder imports only folders below it,
// so a folder's place tells what it may use, and shell/, the ground, uses no
// other folder.
import { describe, expect, it } from "vitest";

// Every page module's source text, keyed by its path under viewer/src.
const PREFIX = "../../viewer/src/";
const sources: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob("../../viewer/src/**/*.ts", { query: "?raw", import: "default", eager: true }) as Record<string, string>,
  ).map(([path, text]) => [path.slice(PREFIX.length), text]),
);

function normalize(path: string): string {
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "..") out.pop();
    else if (part !== "." && part !== "") out.push(part);
  }
  return out.join("/");
}

function dirOf(path: string): string {
  return path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
}

// Imports that exist at run time: type-only imports vanish in the build.
const IMPORT = /(?:^|\n)\s*(import|export)(\s+type)?\b[^;"']*?from\s*["'](\.{1,2}\/[^"']+)["']|(?:^|\n)\s*import\s*["'](\.{1,2}\/[^"']+)["']/g;

function runtimeImports(file: string): string[] {
  const found: string[] = [];
  for (const m of (sources[file] ?? "").matchAll(IMPORT)) {
    if (m[2]) continue;
    const target = normalize(dirOf(file) + "/" + (m[3] ?? m[4]));
    const module = target.endsWith(".ts") ? target : target + ".ts";
    if (module in sources) found.push(module); // else a style sheet or an asset
  }
  return found;
}

// Every import a folder depends on, type-only and lazy ones included: a floor
// plan is about what a folder needs, not about evaluation order.
const ANY_IMPORT =
  /(?:^|\n)\s*(?:import|export)\b[^;"']*?from\s*["'](\.{1,2}\/[^"']+)["']|(?:^|\n)\s*import\s*["'](\.{1,2}\/[^"']+)["']|\bimport\s*\(\s*["'](\.{1,2}\/[^"']+)["']\s*\)/g;

function allImports(file: string): string[] {
  const found: string[] = [];
  for (const m of (sources[file] ?? "").matchAll(ANY_IMPORT)) {
    const target = normalize(dirOf(file) + "/" + (m[1] ?? m[2] ?? m[3]));
    const module = target.endsWith(".ts") ? target : target + ".ts";
    if (module in sources) found.push(module);
  }
  return found;
}

/** The folder a module stands in; files at the top (main.ts) stand above every floor. */
function folderOf(file: string): string | null {
  return file.includes("/") ? file.slice(0, file.indexOf("/")) : null;
}

/** For each folder, the other folders its modules import, with one import that shows it. */
function folderArrows(files: Iterable<string>, importsOf: (file: string) => string[]): Map<string, Map<string, string>> {
  const arrows = new Map<string, Map<string, string>>();
  for (const file of files) {
    const from = folderOf(file);
    if (from === null) continue;
    if (!arrows.has(from)) arrows.set(from, new Map());
    for (const target of importsOf(file)) {
      const to = folderOf(target);
      if (to !== null && to !== from && !arrows.get(from)!.has(to)) arrows.get(from)!.set(to, `${file} -> ${target}`);
    }
  }
  return arrows;
}

function importCircles(graph: Map<string, string[]>): string[][] {
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const circles: string[][] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === "open") circles.push(path.slice(path.indexOf(next)).concat(next));
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(file, "done");
  };
  for (const f of graph.keys()) if (!state.has(f)) visit(f);
  return circles;
}

describe("page module layers", () => {
  it("has no import circles", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    const graph = new Map(Object.keys(sources).map((f) => [f, runtimeImports(f)]));
    expect(importCircles(graph).map((c) => c.join(" -> "))).toEqual([]);
  });

  it("has no circle of folders, and the ground imports no other folder", () => {
    const arrows = folderArrows(Object.keys(sources), allImports);
    expect(arrows.size).toBeGreaterThan(10);
    const graph = new Map([...arrows].map(([from, to]) => [from, [...to.keys()]]));
    const circles = importCircles(graph).map((c) =>
      c.slice(1).map((to, i) => arrows.get(c[i])!.get(to)).join(", "),
    );
    expect(circles).toEqual([]);
    expect([...(arrows.get("shell")?.values() ?? [])]).toEqual([]);
  });

  it("keeps the features side by side: one reaches another only through the hooks below them", () => {
    const features = ["about", "bookmarks", "contents", "highlights", "library", "media", "pdf", "scroll", "search", "settings", "track", "tts"];
    const arrows = folderArrows(Object.keys(sources), allImports);
    const across = features.flatMap((from) =>
      [...(arrows.get(from) ?? new Map<string, string>())].filter(([to]) => features.includes(to)).map(([, example]) => example),
    );
    expect(across).toEqual([]);
  });

  it("sees multi-line and side-effect imports, and finds circles", () => {
    // book/go_to.ts imports the state through a named import list.
    expect(runtimeImports("book/go_to.ts")).toContain("book/state.ts");
    expect(runtimeImports("main.ts")).toContain("reader/wire.ts");
    const graph = new Map([["a", ["b"]], ["b", ["c"]], ["c", ["a"]], ["d", ["a"]]]);
    expect(importCircles(graph)).toEqual([["a", "b", "c", "a"]]);
    // Type-only and lazy imports count for the floors; main.ts stands on top of them.
    expect(allImports("reader/opener.ts")).toContain("reader/open.ts");
    expect(runtimeImports("reader/opener.ts")).not.toContain("reader/open.ts");
    const arrows = folderArrows(["main.ts", "a/x.ts", "a/y.ts", "b/z.ts"], (f) =>
      ({ "main.ts": ["a/x.ts"], "a/x.ts": ["a/y.ts", "b/z.ts"], "b/z.ts": ["a/y.ts"] })[f] ?? [],
    );
    expect([...arrows].map(([from, to]) => [from, [...to.values()]])).toEqual([
      ["a", ["a/x.ts -> b/z.ts"]],
      ["b", ["b/z.ts -> a/y.ts"]],
    ]);
  });
});
