// What the virtual display shows, read with xwd (x11-apps): the screen as
// the X server holds it, composited frames and all, unlike the web view's
// own snapshot, which paints the page afresh for the picture.
import { execFileSync } from "node:child_process";

/** The screen of $DISPLAY as {width, height, rgb(x, y) -> [r, g, b]}. */
export function grabScreen() {
  const buf = execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 64 << 20 });
  // The header: 25 big-endian 32-bit fields, then the window name, then the colour map.
  const field = (i) => buf.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const lsbFirst = field(7) === 0;
  const bytes = field(11) / 8;
  const stride = field(12);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (bytes !== 3 && bytes !== 4) throw new Error(`xwd: ${bytes * 8} bits per pixel`);
  const shifts = masks.map((m) => (m === 0 ? 0 : 31 - Math.clz32(m & -m)));
  const start = headerSize + colours * 12;
  return {
    width,
    height,
    rgb(x, y) {
      const at = start + y * stride + x * bytes;
      const v = lsbFirst ? buf.readUIntLE(at, bytes) : buf.readUIntBE(at, bytes);
      return masks.map((m, i) => (v & m) >>> shifts[i]);
    },
  };
}

/** How many points of a 3-px grid over the box are dark, as text is. */
export function inkIn(screen, box) {
  let ink = 0;
  for (let y = Math.max(0, Math.round(box.top)); y < Math.min(screen.height, box.bottom); y += 3) {
    for (let x = Math.max(0, Math.round(box.left)); x < Math.min(screen.width, box.right); x += 3) {
      const [r, g, b] = screen.rgb(x, y);
      if (r < 140 && g < 140 && b < 140) ink++;
    }
  }
  return ink;
}
