import { useEffect, useState } from 'react';
import { invoke, IN_WEBVIEW } from './bridge.js';

// The interface's root; the screens mount here.
export default function App() {
  const [version, setVersion] = useState(null);
  useEffect(() => {
    if (!IN_WEBVIEW) return;
    invoke('app_paths').then(
      (paths) => setVersion(paths.version),
      () => setVersion(null),
    );
  }, []);
  return (
    <main className="app-root" data-ready={version ? 'true' : 'false'}>
      <h1>Molvara Mail</h1>
      {version && <p className="app-version">{version}</p>}
    </main>
  );
}
