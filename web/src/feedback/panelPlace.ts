// Where the progress panel stands and in which form, kept in local storage.
export interface PanelPlace {
  x?: number;
  y?: number;
  mini?: boolean;
}

const KEY = 'molvara-progress';
const MARGIN = 4;

export function readPlace(): PanelPlace {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    const o = v as Record<string, unknown>;
    const place: PanelPlace = {};
    if (typeof o.x === 'number' && Number.isFinite(o.x)) place.x = o.x;
    if (typeof o.y === 'number' && Number.isFinite(o.y)) place.y = o.y;
    if (typeof o.mini === 'boolean') place.mini = o.mini;
    return place;
  } catch {
    return {};
  }
}

export function storePlace(place: PanelPlace) {
  try {
    localStorage.setItem(KEY, JSON.stringify(place));
  } catch {
    // storage unavailable: the place is kept for this run only
  }
}

// Keeps the whole panel at least 4 px inside the window; the lower limit wins in a window too
// small for it.
export function clampTo(v: number, size: number, room: number): number {
  return Math.max(MARGIN, Math.min(v, room - size - MARGIN));
}
