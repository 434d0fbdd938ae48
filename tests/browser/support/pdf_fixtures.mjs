// Small PDF documents made by the tests: text pages in a standard font, an
// optional outline, and optional padding that makes the file large without
// making it slower to parse (the padding is an unreferenced stream).
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";

const escapeText = (s) => s.replace(/[\\()]/g, (c) => "\\" + c);

/**
 * pages: number of pages; text(i): the lines of page i (from 1); padBytes:
 * bytes of padding placed before the page objects.
 */
export function makePdf({ pages = 3, text = (i) => [`Page ${i}`, `Body text of page ${i}.`], padBytes = 0 } = {}) {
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
  for (let i = 0; i < pages; i++) {
    const lines = text(i + 1);
    const ops = lines
      .map((line, k) => `BT /F1 ${k === 0 ? 24 : 12} Tf 72 ${720 - 36 * k} Td (${escapeText(line)}) Tj ET`)
      .join("\n");
    object(firstPage + 2 * i, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${firstPage + 2 * i + 1} 0 R >>`);
    object(firstPage + 2 * i + 1, [`<< /Length ${Buffer.byteLength(ops, "latin1")} >>\nstream\n`, ops, "\nendstream"]);
  }
  const xrefAt = length;
  push(`xref\n0 ${next}\n0000000000 65535 f \n`);
  for (let n = 1; n < next; n++) push(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  push(`trailer\n<< /Size ${next} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`);
  return Buffer.concat(parts);
}

/** The same document encrypted with a user password (qpdf, AES-256). */
export function encryptPdf(inputPath, outputPath, password = "secret") {
  execFileSync("qpdf", ["--encrypt", password, password + "-owner", "256", "--", inputPath, outputPath]);
}

export function writePdf(file, options) {
  writeFileSync(file, makePdf(options));
  return file;
}
