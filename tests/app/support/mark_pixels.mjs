// Counting the pixels of a mark's colour in a screenshot, for tests that a
// mark is painted, or that nothing of it stays once it is gone.

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

/**
 * Pixels of `png` (decodePng) within `tolerance` of the colour `hex`
 * ("#rrggbb") on every channel, inside any of `boxes` ([left, top, right,
 * bottom] in the window's CSS pixels) and outside every box of `except`.
 */
export function markPixels(png, hex, boxes, { except = [], tolerance = 11 } = {}) {
  const want = channels(hex);
  const inside = (x, y, [l, t, r, b]) => x >= l && x < r && y >= t && y < b;
  const seen = new Set();
  let count = 0;
  for (const [l, t, r, b] of boxes) {
    for (let y = Math.max(0, Math.floor(t)); y < Math.min(png.height, Math.ceil(b)); y++) {
      for (let x = Math.max(0, Math.floor(l)); x < Math.min(png.width, Math.ceil(r)); x++) {
        const key = y * png.width + x;
        if (seen.has(key) || except.some((box) => inside(x, y, box))) continue;
        seen.add(key);
        const i = key * png.channels;
        if (want.every((c, k) => Math.abs(png.pixels[i + k] - c) < tolerance)) count++;
      }
    }
  }
  return count;
}
