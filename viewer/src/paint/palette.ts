// The highlight palette, shared by the book highlighter and the PDF
// highlighter: yellow, green, blue, pink.
export const HIGHLIGHT_PALETTE = ["#ffe08a", "#a8e6a1", "#a9d4ff", "#f7b1d8"] as const;
