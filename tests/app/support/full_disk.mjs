// A small file system of its own over a folder (a tmpfs mount, which needs
// root), to be filled to its last byte: a full disk for the program.
// `fullDiskSkip` says why a test cannot have one here (not root, or mounting
// refused), so it skips instead of failing.
import { spawnSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, rmdirSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const mount = (folder, mib) => spawnSync("mount", ["-t", "tmpfs", "-o", `size=${mib}m,mode=0755`, "tmpfs", folder], { encoding: "utf8" });
const unmount = (folder) => spawnSync("umount", ["-l", folder], { encoding: "utf8" });

function whyNoFullDisk() {
  if (process.getuid?.() !== 0) return "mounting a small file system needs root";
  const probe = mkdtempSync(join(tmpdir(), "brindalvoke-mount-"));
  try {
    const r = mount(probe, 1);
    if (r.status !== 0) return `mount refused: ${(r.stderr || r.error?.message || "").trim()}`;
    unmount(probe);
    return false;
  } finally {
    rmdirSync(probe);
  }
}

export const fullDiskSkip = whyNoFullDisk();

/** Mounts a file system of `mib` MiB over the empty `folder`; answers its filler and its end. */
export function smallDisk(folder, mib) {
  const r = mount(folder, mib);
  if (r.status !== 0) throw new Error(`mount: ${r.stderr}`);
  const filler = join(folder, "filler");
  return {
    /** Writes until the disk takes no more byte. */
    fill() {
      const fd = openSync(filler, "a");
      try {
        for (const size of [1 << 20, 1 << 12, 1]) {
          const block = Buffer.alloc(size);
          for (;;) {
            try {
              writeSync(fd, block);
            } catch (e) {
              if (e.code !== "ENOSPC") throw e;
              break;
            }
          }
        }
      } finally {
        closeSync(fd);
      }
    },
    makeRoom() {
      rmSync(filler, { force: true });
    },
    /** Lazily, so that a process still holding a file in it cannot keep it mounted. */
    unmount() {
      unmount(folder);
    },
  };
}
