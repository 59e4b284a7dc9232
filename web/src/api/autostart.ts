import { invoke } from './bridge';

export const isEnabled = () => invoke<boolean>('shell:launch_at_login_enabled');
export const enable = () => invoke<null>('shell:enable_launch_at_login');
export const disable = () => invoke<null>('shell:disable_launch_at_login');
