export { Icon, ICON_NAMES, type IconName } from './Icon';
export { AnimatedNumber, prefersReducedMotion } from './AnimatedNumber';
export { KpiCard } from './KpiCard';
export { RingGauge } from './RingGauge';
export { BarList } from './BarList';
export { Logo, LOGO_LABEL } from './Logo';
export { TableHead, type Column } from './TableHead';
export * from './selection';
export { AccountSelect } from './AccountSelect';
