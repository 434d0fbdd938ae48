// The highlight palette, shared by the book highlighter and the PDF
// highlighter: yellow, green, blue, pink.
export const HIGHLIGHT_PALETTE = ["#ffe08a", "#a8e6a1", "#a9d4ff", "#f7b1d8"] as const;

/**
 * The text colour over every mark of the palette (and over the search hits'
 * yellow): whatever colour a theme or the book gives its text, marked text
 * keeps a contrast of more than 10:1 with the pale colours behind it.
 */
export const MARKED_TEXT_COLOR = "#16181d";
