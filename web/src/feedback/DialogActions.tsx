// The two buttons that end a plan's dialog: "Cancelar" and the run, both off while it runs.
export function DialogActions({
  running,
  ready,
  label,
  busyLabel,
  onRun,
  onClose,
}: {
  running: boolean;
  ready: boolean;
  label: string;
  busyLabel: string;
  onRun: () => void;
  onClose: () => void;
}) {
  return (
    <div className="row end">
      <button type="button" className="btn" disabled={running} onClick={onClose}>
        Cancelar
      </button>
      <button type="button" className="btn primary" disabled={running || !ready} onClick={onRun}>
        {running ? busyLabel : label}
      </button>
    </div>
  );
}

// What a plan's dialog is given by its owner.
export interface PlanDialogProps<P> {
  plan: P;
  running: boolean;
  onRun: () => void;
  onClose: () => void;
}
