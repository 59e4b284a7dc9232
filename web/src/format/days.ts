// A day that the user picks (year-month-day) is 00:00:00 UTC of that day, in Unix seconds, and
// such a moment is shown back as its UTC day; an empty or broken field is null.
export function dayToSeconds(day: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 1000 : null;
}
export function secondsToDay(seconds: number | null): string {
  return seconds === null ? '' : new Date(seconds * 1000).toISOString().slice(0, 10);
}
