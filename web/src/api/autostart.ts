import { callShell } from './client';

export const isEnabled = () => callShell('launch_at_login_enabled');
export const enable = () => callShell('enable_launch_at_login');
export const disable = () => callShell('disable_launch_at_login');
