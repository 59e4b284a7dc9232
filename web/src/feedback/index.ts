export { ProgressPanel } from './ProgressPanel';
export { progressLabel, progressCounts, progressPct, isRunning } from './progressLabel';
export { Toast, TOAST_MS, ERROR_TOAST_MS } from './Toast';
export { Modal } from './Modal';
export { ConfirmWordField, confirmsWord } from './ConfirmWordField';
export { ResultModal } from './ResultModal';
export { DialogActions, PlannedRunDialogs, type PlanDialogProps } from './DialogActions';
export { Facts } from './Facts';
