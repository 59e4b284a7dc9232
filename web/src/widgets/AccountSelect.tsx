// The choice of one mail account (or of all of them, when `all` names that entry), by label.
export function AccountSelect({
  accounts,
  value,
  onChange,
  all,
  className,
  label,
}: {
  accounts: readonly { id: string; label: string }[];
  value: string;
  onChange: (id: string) => void;
  all?: string; // the text of the entry whose value is ""
  className?: string;
  label?: string;
}) {
  return (
    <select className={className} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {all !== undefined && <option value="">{all}</option>}
      {accounts.map((a) => (
        <option key={a.id} value={a.id}>
          {a.label}
        </option>
      ))}
    </select>
  );
}
