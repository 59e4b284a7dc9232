// Rows of cells as the text of a CSV file (the byte-order mark is the writer's).
export type Cell = string | number | null | undefined;

// A cell a spreadsheet would read as a formula starts with one of these; it is written as text.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[";\n\r]/;

function cellText(cell: Cell): string {
  if (cell === null || cell === undefined) return '';
  let text = String(cell);
  // Numbers are the program's own figures; only texts can carry a formula from a file name.
  if (typeof cell === 'string' && FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function toCsv(rows: readonly (readonly Cell[])[]): string {
  return rows.map((row) => row.map(cellText).join(';')).join('\n');
}
