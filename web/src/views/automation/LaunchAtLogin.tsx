// The switch that makes the program start at login; hidden until the shell says where it stands.
import { useEffect, useState } from 'react';
import { disableLaunchAtLogin, enableLaunchAtLogin, launchAtLoginEnabled } from '../../api/shell';

export function LaunchAtLogin() {
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    launchAtLoginEnabled().then(
      (v) => live && setOn(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  if (on === null) return null;
  const toggle = () =>
    (on ? disableLaunchAtLogin() : enableLaunchAtLogin())
      .then(() => launchAtLoginEnabled())
      .then(setOn, () => {});
  return (
    <label className="row" style={{ gap: 6, fontSize: 12 }}>
      <input type="checkbox" checked={on} onChange={() => void toggle()} />
      Abrir o Molvara ao iniciar sessão
    </label>
  );
}
