// Writes a small EPUB 3 book with the given chapters (XHTML body markup each)
// and any further resources (`files`: {href, type, text}, beside the
// chapters; `head`: markup every chapter's head gets, such as a link to one
// of them), zipped with "mimetype" first and stored, as readers expect.
// `direction: "rtl"` makes a right-to-left book: the spine's page progression
// and a `dir` on each chapter's `dirOn` element ("body" or "html"). A
// chapter is its body markup; `{ document }` is that whole text instead,
// and `{ body, head }` has a head of its own after the common one.
// `toc` ({title, href} each) replaces the contents' one entry per chapter.
// `metadata` is further markup of the package's metadata (rendition
// properties), `itemProperties` the `properties` of each chapter's itemref
// (none where empty).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;");

export function writeEpub(file, { title = "Fixture", language = "en", identifier = "urn:test:fixture", chapters, files = [], head = "", direction = "ltr", dirOn = "body", toc = null, metadata = "", itemProperties = [] }) {
  const rtl = direction === "rtl";
  const dirAt = (where) => (rtl && dirOn === where ? ' dir="rtl"' : "");
  const dir = mkdtempSync(join(tmpdir(), "brindalvoke-epub-"));
  const put = (path, text) => {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  };
  put("mimetype", "application/epub+zip");
  put("META-INF/container.xml", `<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>`);
  const ids = chapters.map((_, i) => `c${i + 1}`);
  put("OEBPS/content.opf", `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id" xml:lang="${language}"${metadata || itemProperties.length ? ' prefix="rendition: http://www.idpf.org/vocab/rendition/#"' : ""}>
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">${esc(identifier)}</dc:identifier>
    <dc:title>${esc(title)}</dc:title>
    <dc:language>${language}</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
${metadata}
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
${ids.map((id) => `    <item id="${id}" href="${id}.xhtml" media-type="application/xhtml+xml"/>`).join("\n")}
${files.map((f, i) => `    <item id="f${i + 1}" href="${esc(f.href)}" media-type="${f.type}"/>`).join("\n")}
  </manifest>
  <spine${rtl ? ' page-progression-direction="rtl"' : ""}>
${ids.map((id, i) => `    <itemref idref="${id}"${itemProperties[i] ? ` properties="${itemProperties[i]}"` : ""}/>`).join("\n")}
  </spine>
</package>`);
  put("OEBPS/nav.xhtml", `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>${esc(title)}</title></head>
<body><nav epub:type="toc"><ol>
${(toc ?? ids.map((id, i) => ({ title: `Chapter ${i + 1}`, href: `${id}.xhtml` }))).map((e) => `<li><a href="${esc(e.href)}">${esc(e.title)}</a></li>`).join("\n")}
</ol></nav></body></html>`);
  chapters.forEach((chapter, i) => {
    const { body, head: own = "" } = typeof chapter === "string" ? { body: chapter } : chapter;
    put(`OEBPS/${ids[i]}.xhtml`, typeof chapter === "object" && chapter.document !== undefined ? chapter.document : `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="${language}" lang="${language}"${dirAt("html")}>
<head><title>Chapter ${i + 1}</title>${head}${own}</head>
<body${dirAt("body")}>${body}</body>
</html>`);
  });
  for (const f of files) put(`OEBPS/${f.href}`, f.text);
  rmSync(file, { force: true });
  execFileSync("zip", ["-X", "-0", "-q", file, "mimetype"], { cwd: dir });
  execFileSync("zip", ["-X", "-r", "-q", file, "META-INF", "OEBPS"], { cwd: dir });
  rmSync(dir, { recursive: true, force: true });
  return file;
}

// Writes a Readium Web Publication package: "manifest.json" with one HTML
// item per chapter (body markup each, `head` in every head), zipped.
export function writeReadiumPackage(file, { title = "Fixture", chapters, head = "" }) {
  const dir = mkdtempSync(join(tmpdir(), "brindalvoke-webpub-"));
  const readingOrder = chapters.map((_, i) => ({ href: `c${i + 1}.html`, type: "text/html", title: `Chapter ${i + 1}` }));
  writeFileSync(join(dir, "manifest.json"), JSON.stringify({
    "@context": "https://readium.org/webpub-manifest/context.jsonld",
    metadata: { title, language: "en" },
    readingOrder,
    toc: readingOrder,
  }));
  chapters.forEach((body, i) =>
    writeFileSync(join(dir, `c${i + 1}.html`), `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"/><title>Chapter ${i + 1}</title>${head}</head><body>${body}</body></html>`));
  rmSync(file, { force: true });
  execFileSync("zip", ["-X", "-q", file, "manifest.json", ...readingOrder.map((l) => l.href)], { cwd: dir });
  rmSync(dir, { recursive: true, force: true });
  return file;
}
