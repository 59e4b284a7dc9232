// Checks answers that the real back end gave against the command contract.
//   vite-node tests/contract/check.ts ANSWERS.json
// The file holds a list of {cmd, raw}: raw is the answer's JSON text as the bridge carried it
// (cmd "progress": an event's payload). Prints one line per problem and exits 1 when there is any.
import { readFileSync } from 'node:fs';
import { COMMANDS, EVENTS } from '../../src/api/commands';
import { checkValue, type Schema } from '../../src/api/schema';

const answers = JSON.parse(readFileSync(process.argv[2], 'utf8')) as { cmd: string; raw: string }[];
const schemas: Record<string, Schema<unknown>> = {
  ...Object.fromEntries(Object.entries(COMMANDS).map(([name, c]) => [name, c.answer])),
  progress: EVENTS.progress,
};
const problems: string[] = [];
for (const { cmd, raw } of answers) {
  const schema = schemas[cmd];
  if (!schema) {
    problems.push(`${cmd}: no record described for this command`);
    continue;
  }
  for (const p of checkValue(schema, JSON.parse(raw), cmd)) problems.push(p);
}
for (const p of problems) console.log(p);
console.log(`${answers.length} answers checked, ${problems.length} problems`);
process.exit(problems.length ? 1 : 0);
