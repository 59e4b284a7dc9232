// Thin wrappers of the desktop shell's own services. Outside the desktop window none of them is
// reachable: their promises fail, and progress stays silent.
import { IN_WEBVIEW, listen } from './bridge';
import { callInWindow, callShell } from './client';
import type { EventName, PayloadOf, ShellArgsOf } from './commands';
import type { Progress } from './records';

// The shell's event subscription, typed by the contract's events; fails outside the window.
export const subscribe = <E extends EventName>(event: E, handler: (payload: PayloadOf<E>) => void) =>
  listen<PayloadOf<E>>(event, (e) => handler(e.payload));

export function onProgress(handler: (p: Progress) => void): Promise<() => void> {
  if (!IN_WEBVIEW) return Promise.resolve(() => {});
  return subscribe('progress', handler);
}

export const openUrl = (url: string, openWith?: string) => callShell('open_url', { url, with: openWith ?? null });

// Opens a link for the user. Inside the window only the shell's opener may open it, within its
// address scope: a refused link is not opened at all, never inside the view.
export function openExternal(url: string): Promise<void> {
  if (IN_WEBVIEW) return openUrl(url).then(
    () => undefined,
    () => undefined,
  );
  window.open(url, '_blank', 'noopener,noreferrer');
  return Promise.resolve();
}

export const revealInFinder = (paths: string | string[]) =>
  callShell('reveal_items', { paths: Array.isArray(paths) ? paths : [paths] });

export type OpenDialogOptions = ShellArgsOf<'open_dialog'>;
export type SaveDialogOptions = ShellArgsOf<'save_dialog'>;
export const openDialog = (options: OpenDialogOptions = {}) => callShell('open_dialog', options);
export const saveDialog = (options: SaveDialogOptions = {}) => callShell('save_dialog', options);

export const notificationGranted = () => callShell('notification_granted');
export const requestNotificationPermission = () => callShell('request_notification_permission');
export function showNotification(n: string | { title: string; body?: string }) {
  const { title, body } = typeof n === 'string' ? { title: n, body: undefined } : n;
  return callShell('show_notification', { title, body: body ?? null });
}

// Loaded on demand: the launch-at-login operations live in their own file.
const autostart = () => import('./autostart');
export const launchAtLoginEnabled = () => autostart().then((m) => m.isEnabled());
export const enableLaunchAtLogin = () => autostart().then((m) => m.enable());
export const disableLaunchAtLogin = () => autostart().then((m) => m.disable());

// Used only by the close guard: never through the preview back end.
export const forceQuit = () => callInWindow('force_quit');
