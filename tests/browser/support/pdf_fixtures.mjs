// Small PDF documents made by the tests: text pages in a standard font, an
// optional outline, and optional padding that makes the file large without
// making it slower to parse (the padding is an unreferenced stream), or a
// picture behind every page's text, as in a scanned book.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const escapeText = (s) => s.replace(/[\\()]/g, (c) => "\\" + c);

/**
 * pages: number of pages; text(i): the lines of page i (from 1); padBytes:
 * bytes of padding placed before the page objects; image: a picture
 * ({ data, width, height, filter }) drawn over the whole of every page under
 * its text, each page holding its own copy, or image(i) giving page i's.
 */
export function makePdf({ pages = 3, text = (i) => [`Page ${i}`, `Body text of page ${i}.`], padBytes = 0, image = null } = {}) {
  const parts = [];
  const offsets = [];
  let length = 0;
  const push = (chunk) => {
    const b = typeof chunk === "string" ? Buffer.from(chunk, "latin1") : chunk;
    parts.push(b);
    length += b.length;
  };
  const object = (n, body) => {
    offsets[n] = length;
    push(`${n} 0 obj\n`);
    for (const piece of [].concat(body)) push(piece);
    push("\nendobj\n");
  };
  push("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  const firstPage = 4;
  const kids = [];
  for (let i = 0; i < pages; i++) kids.push(`${firstPage + 2 * i} 0 R`);
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Count ${pages} /Kids [${kids.join(" ")}] >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  let next = firstPage + 2 * pages;
  if (padBytes > 0) {
    object(next++, [`<< /Length ${padBytes} >>\nstream\n`, Buffer.alloc(padBytes, 0x20), "\nendstream"]);
  }
  const imageBase = next;
  if (image) next += pages;
  for (let i = 0; i < pages; i++) {
    const lines = text(i + 1);
    const ops = (image ? ["q 612 0 0 792 0 0 cm /Im0 Do Q"] : [])
      .concat(lines.map((line, k) => `BT /F1 ${k === 0 ? 24 : 12} Tf 72 ${720 - 36 * k} Td (${escapeText(line)}) Tj ET`))
      .join("\n");
    const pictures = image ? ` /XObject << /Im0 ${imageBase + i} 0 R >>` : "";
    object(firstPage + 2 * i, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >>${pictures} >> /Contents ${firstPage + 2 * i + 1} 0 R >>`);
    object(firstPage + 2 * i + 1, [`<< /Length ${Buffer.byteLength(ops, "latin1")} >>\nstream\n`, ops, "\nendstream"]);
    if (image) {
      const picture = typeof image === "function" ? image(i + 1) : image;
      object(imageBase + i, [`<< /Type /XObject /Subtype /Image /Width ${picture.width} /Height ${picture.height} ` +
        `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /${picture.filter} /Length ${picture.data.length} >>\nstream\n`,
        picture.data, "\nendstream"]);
    }
  }
  const xrefAt = length;
  push(`xref\n0 ${next}\n0000000000 65535 f \n`);
  for (let n = 1; n < next; n++) push(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  push(`trailer\n<< /Size ${next} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`);
  return Buffer.concat(parts);
}

/**
 * A JPEG of coloured noise, `side` pixels square: the hardest kind of
 * picture to compress, so its size follows from its side and quality
 * (about 650 KB at 800 pixels and quality 95, a scanned page's picture).
 * pdftoppm draws it from a page holding the raw noise.
 */
export function noiseJpeg(side = 800, quality = 95) {
  return jpegOf(randomBytes(side * side * 3), side, quality);
}

/**
 * A JPEG `side` pixels square in four flat quarters, red at the top left,
 * green at the top right, blue at the bottom left and yellow at the bottom
 * right: where a picture is drawn upside down, mirrored or in other
 * colours, its quarters say so.
 */
export const QUARTER_COLOURS = { topLeft: [255, 0, 0], topRight: [0, 255, 0], bottomLeft: [0, 0, 255], bottomRight: [255, 255, 0] };
export function quartersJpeg(side = 200) {
  const rgb = Buffer.alloc(side * side * 3);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const c = QUARTER_COLOURS[`${y < side / 2 ? "top" : "bottom"}${x < side / 2 ? "Left" : "Right"}`];
      rgb.set(c, (y * side + x) * 3);
    }
  }
  return jpegOf(rgb, side, 95);
}

// The RGB pixels as a JPEG: pdftoppm draws them from a page holding them raw.
function jpegOf(rgb, side, quality) {
  const dir = mkdtempSync(join(tmpdir(), "fixture-jpeg-"));
  try {
    const raw = { data: deflateSync(rgb), width: side, height: side, filter: "FlateDecode" };
    const source = writePdf(join(dir, "raw.pdf"), { pages: 1, text: () => [], image: raw });
    execFileSync("pdftoppm", ["-singlefile", "-scale-to-x", String(side), "-scale-to-y", String(side), "-jpeg",
      "-jpegopt", `quality=${quality}`, source, join(dir, "picture")]);
    return { data: readFileSync(join(dir, "picture.jpg")), width: side, height: side, filter: "DCTDecode" };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The same document encrypted with a user password (qpdf, AES-256). */
export function encryptPdf(inputPath, outputPath, password = "secret") {
  execFileSync("qpdf", ["--encrypt", password, password + "-owner", "256", "--", inputPath, outputPath]);
}

export function writePdf(file, options) {
  writeFileSync(file, makePdf(options));
  return file;
}
