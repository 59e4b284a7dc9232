// The periodic update check: a banner at every run that finds a newer version, a desktop
// notification at most once per version.
import { IN_WEBVIEW } from '../api/bridge';
import type { UpdateInfo } from '../api/records';
import { notificationGranted, requestNotificationPermission, showNotification } from '../api/shell';
import { readCommand } from '../state';

export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 21_600_000;
const KEY = 'molvara-mail-update';

function announced(): string {
  try {
    return localStorage.getItem(KEY) ?? '';
  } catch {
    return '';
  }
}

// Notifies once per version; any failure skips the rest so that the next run tries again.
export async function notifyOnce(info: UpdateInfo): Promise<void> {
  if (announced() === info.version) return;
  try {
    const allowed = (await notificationGranted()) || (await requestNotificationPermission()) === 'granted';
    if (allowed)
      await showNotification({
        title: `Molvara Mail ${info.version} disponível`,
        body: 'Abra o Molvara Mail para baixar a versão nova.',
      });
    localStorage.setItem(KEY, info.version);
  } catch {
    // tried again at the next run
  }
}

// Outside the desktop window there is nothing to check: the check stays silent.
export const checkUpdate = (): Promise<UpdateInfo | null> =>
  IN_WEBVIEW ? readCommand('check_update', {}).catch(() => null) : Promise.resolve(null);

export async function runUpdateCheck(show: (info: UpdateInfo | null) => void): Promise<void> {
  const info = await checkUpdate();
  show(info);
  if (info) await notifyOnce(info);
}

// Starts the schedule: 15 s after mount, then every 6 h counted from the mount.
export function scheduleUpdateCheck(show: (info: UpdateInfo | null) => void): () => void {
  const first = setTimeout(() => void runUpdateCheck(show), FIRST_CHECK_MS);
  let every: ReturnType<typeof setInterval> | undefined;
  const start = setTimeout(() => {
    every = setInterval(() => void runUpdateCheck(show), CHECK_EVERY_MS);
    void runUpdateCheck(show);
  }, CHECK_EVERY_MS);
  return () => {
    clearTimeout(first);
    clearTimeout(start);
    if (every) clearInterval(every);
  };
}
