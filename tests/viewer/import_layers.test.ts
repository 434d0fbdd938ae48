// The page's modules stand in layers: no module reaches itself again through
// its imports. A circle makes evaluation order depend on which file happens
// to load first, which is how a listener or a constant ends up undefined.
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

  it("sees multi-line and side-effect imports, and finds circles", () => {
    // reader/go_to.ts imports the state through a named import list.
    expect(runtimeImports("reader/go_to.ts")).toContain("reader/state.ts");
    expect(runtimeImports("main.ts")).toContain("reader/wire.ts");
    const graph = new Map([["a", ["b"]], ["b", ["c"]], ["c", ["a"]], ["d", ["a"]]]);
    expect(importCircles(graph)).toEqual([["a", "b", "c", "a"]]);
  });
});
