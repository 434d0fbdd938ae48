// The application's icon and launcher: the window carries the icon and the
// class named by the application identifier (read from the X server, as a
// desktop reads them), and scripts/install-desktop-file installs a desktop
// file of that name with the icon in the user's hicolor theme.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, decodePng, repoRoot, binaryPath } from "./support/driver.mjs";

const ID = "app.brindalvoke";
const filesUnder = (dir) => readdirSync(dir, { withFileTypes: true, recursive: true }).filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
const icon32 = join(repoRoot, "packaging", "icons", "32x32.png");

// The top-level windows of the display that carry the given class.
function windowsOfClass(cls) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) "[^"]*": \("([^"]*)" "([^"]*)"\)/gm)]
    .filter((m) => m[2] === cls || m[3] === cls)
    .map((m) => ({ id: m[1], name: m[2], cls: m[3] }));
}

test("the window carries the icon and the identifier as its class", async () => {
  const s = await startSession();
  try {
    let found = [];
    for (let i = 0; i < 50 && found.length === 0; i++) {
      found = windowsOfClass(ID);
      if (found.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(found.length > 0, execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }));
    assert.deepEqual([found[0].name, found[0].cls], [ID, ID]);

    const text = execFileSync("xprop", ["-id", found[0].id, "-notype", "32c", "_NET_WM_ICON"], { encoding: "utf8" });
    const values = text.slice(text.indexOf("=") + 1).split(",").map((v) => Number(v.trim()));
    assert.deepEqual(values.slice(0, 2), [32, 32], text.slice(0, 200));
    const png = decodePng(readFileSync(icon32));
    assert.equal(png.channels, 4);
    const argb = [];
    for (let p = 0; p < png.pixels.length; p += 4) {
      const [r, g, b, a] = png.pixels.subarray(p, p + 4);
      argb.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0);
    }
    assert.deepEqual(values.slice(2, 2 + 32 * 32), argb);
  } finally {
    await s.close();
  }
});

test("install-desktop-file installs the desktop file named after the identifier, with its icon, and README's undo steps take all of it back", () => {
  const home = mkdtempSync(join(tmpdir(), "brindalvoke-desktop-"));
  try {
    const data = join(home, "data");
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(home, "config") };
    const r = spawnSync(join(repoRoot, "scripts", "install-desktop-file"), [binaryPath], { env, encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    const desktop = readFileSync(join(data, "applications", `${ID}.desktop`), "utf8");
    const keys = Object.fromEntries(
      desktop.split("\n").filter((l) => l.includes("=")).map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]),
    );
    assert.equal(keys.Icon, ID);
    assert.equal(keys.StartupWMClass, ID);
    assert.equal(keys.Exec, `"${binaryPath}" %u`);
    assert.equal(keys.MimeType, "x-scheme-handler/brindalvoke;");
    assert.equal(keys.Type, "Application");
    assert.ok(readFileSync(join(data, "icons", "hicolor", "32x32", "apps", `${ID}.png`)).equals(readFileSync(icon32)));
    const svg = readFileSync(join(data, "icons", "hicolor", "scalable", "apps", `${ID}.svg`), "utf8");
    assert.equal(svg, readFileSync(join(repoRoot, "packaging", "icons", "scalable.svg"), "utf8"));

    // README's undo steps leave nothing that names the program.
    rmSync(join(data, "applications", `${ID}.desktop`));
    for (const size of ["32x32/apps/" + ID + ".png", "scalable/apps/" + ID + ".svg"]) rmSync(join(data, "icons", "hicolor", size));
    const mimeapps = join(home, "config", "mimeapps.list");
    if (existsSync(mimeapps)) writeFileSync(mimeapps, readFileSync(mimeapps, "utf8").split("\n").filter((l) => !l.startsWith("x-scheme-handler/brindalvoke=")).join("\n"));
    execFileSync("update-desktop-database", [join(data, "applications")]);
    const naming = filesUnder(home).filter((f) => /brindalvoke/.test(readFileSync(f, "latin1")));
    assert.deepEqual(naming, [], "files still naming the program");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
