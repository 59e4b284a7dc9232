import { useEffect, useRef } from 'react';

// A three-state box: ticked when every visible row is selected, mixed when some are.
export function SelectAllBox({
  allOn,
  someOn,
  onChange,
  label = 'Selecionar todos os visíveis',
}: {
  allOn: boolean;
  someOn: boolean;
  onChange: (on: boolean) => void;
  label?: string;
}) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = someOn;
  }, [someOn]);
  // From the mixed state a click ticks.
  return <input ref={box} type="checkbox" aria-label={label} checked={allOn} onChange={() => onChange(!allOn)} />;
}
