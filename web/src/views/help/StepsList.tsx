// A guide's numbered steps, each with a button to the service's own page when it has one.
import type { Step } from '../../api/providers';
import { openExternal } from '../../api/shell';
import { Icon } from '../../widgets';

export function StepsList({ steps }: { steps: readonly Step[] }) {
  return (
    <ol className="steps">
      {steps.map((s, i) => (
        <li key={i}>
          <span className="n">{i + 1}</span>
          <div>
            {s.text}
            {s.link && (
              <div>
                <button className="btn small" style={{ marginTop: 6 }} onClick={() => void openExternal(s.link!.url)}>
                  <Icon name="reveal" />
                  {s.link.label}
                </button>
              </div>
            )}
          </div>
        </li>
      ))}
    </ol>
  );
}
