// How a publication's HTML resource is parsed: HTML items as HTML, every
// other one as XHTML, as the navigator itself does.

export function parseTypeOf(mediaType: string): DOMParserSupportedType {
  return mediaType === "text/html" ? "text/html" : "application/xhtml+xml";
}

/** A parsed document that failed holds a parser-error element instead of the book's markup. */
export function failedToParse(doc: Document): boolean {
  return doc.getElementsByTagName("parsererror").length > 0;
}
