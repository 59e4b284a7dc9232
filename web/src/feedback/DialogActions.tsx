import type { ComponentType } from 'react';
import type { RunResult } from '../api/records';
import { ResultModal } from './ResultModal';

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

// A planned run's two dialogs as its owner holds them: the plan under review, then the result.
export function PlannedRunDialogs<P>({
  planned,
  Dialog,
  onRun,
}: {
  planned: {
    held: { plan: P } | null;
    running: boolean;
    result: RunResult | null;
    close: () => void;
    closeResult: () => void;
  };
  Dialog: ComponentType<PlanDialogProps<P>>;
  onRun: () => void;
}) {
  return (
    <>
      {planned.held && <Dialog plan={planned.held.plan} running={planned.running} onRun={onRun} onClose={planned.close} />}
      {planned.result && <ResultModal r={planned.result} onClose={planned.closeResult} />}
    </>
  );
}
