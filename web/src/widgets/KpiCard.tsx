import type { ReactNode } from 'react';
import { Icon, type IconName } from './Icon';

export interface KpiCardProps {
  label: string;
  value: ReactNode;
  unit?: string;
  foot?: string;
  hero?: boolean;
  meter?: number | null;
  icon?: IconName;
}

export function KpiCard({ label, value, unit, foot, hero, meter, icon }: KpiCardProps) {
  return (
    <div className={hero ? 'card kpi lift hero' : 'card kpi lift'}>
      <div className="head">
        <span className="label">{label}</span>
        {icon && (
          <span className="ico">
            <Icon name={icon} />
          </span>
        )}
      </div>
      <div className="value">
        {value}
        {unit && <small> {unit}</small>}
      </div>
      {meter !== undefined && (
        <div className="meter" aria-hidden="true">
          <i style={{ width: `${Math.min(100, Math.max(0, meter ?? 0))}%` }} />
        </div>
      )}
      {foot ? <div className="foot">{foot}</div> : null}
    </div>
  );
}
