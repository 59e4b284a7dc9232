// A table's head row; a column given as [label, class] takes the class (num for figures).
export type Column = string | readonly [string, string];

export function TableHead({ columns }: { columns: readonly Column[] }) {
  return (
    <thead>
      <tr>
        {columns.map((c, i) => {
          const [label, className] = typeof c === 'string' ? [c, undefined] : c;
          return (
            <th key={i} className={className}>
              {label}
            </th>
          );
        })}
      </tr>
    </thead>
  );
}
