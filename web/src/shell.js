// Thin wrappers of the shell's own operations.
import { invoke } from './bridge.js';

export const openUrl = (url, openWith) => invoke('shell:open_url', { url, with: openWith ?? null });
export const revealInFinder = (paths) =>
  invoke('shell:reveal_items', { paths: Array.isArray(paths) ? paths : [paths] });
export const openDialog = (options = {}) => invoke('shell:open_dialog', options);
export const saveDialog = (options = {}) => invoke('shell:save_dialog', options);

export const notificationGranted = () => invoke('shell:notification_granted');
export const requestNotificationPermission = () => invoke('shell:request_notification_permission');
export function showNotification(n) {
  const { title, ...options } = typeof n === 'string' ? { title: n } : n;
  return invoke('shell:show_notification', { title, body: options.body ?? null });
}

// Loaded on demand: the launch-at-login operations live in their own file.
const autostart = () => import('./autostart.js');
export const launchAtLoginEnabled = () => autostart().then((m) => m.isEnabled());
export const enableLaunchAtLogin = () => autostart().then((m) => m.enable());
export const disableLaunchAtLogin = () => autostart().then((m) => m.disable());
