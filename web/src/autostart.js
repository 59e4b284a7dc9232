import { invoke } from './bridge.js';

export const isEnabled = () => invoke('shell:launch_at_login_enabled');
export const enable = () => invoke('shell:enable_launch_at_login');
export const disable = () => invoke('shell:disable_launch_at_login');
