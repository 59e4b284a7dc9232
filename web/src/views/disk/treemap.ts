// The map's layout and colours: squarified rectangles whose areas follow the sizes.
import type { DiskNode } from '../../api/records';

export interface Placed {
  x: number;
  y: number;
  w: number;
  h: number;
  node: DiskNode;
}

interface Item {
  node: DiskNode;
  area: number;
}

// The worst width-to-height ratio of a row of areas laid along a side of length `side`.
function worst(row: Item[], side: number): number {
  let sum = 0;
  let max = 0;
  let min = Infinity;
  for (const { area } of row) {
    sum += area;
    max = Math.max(max, area);
    min = Math.min(min, area);
  }
  const l2 = side * side;
  const s2 = sum * sum;
  return Math.max((l2 * max) / s2, s2 / (l2 * min));
}

export function squarify(nodes: readonly DiskNode[], width: number, height: number): Placed[] {
  const total = nodes.reduce((s, n) => s + n.size, 0);
  if (total <= 0 || width <= 0 || height <= 0) return [];
  const scale = (width * height) / total;
  const items = nodes.filter((n) => n.size > 0).map((node) => ({ node, area: node.size * scale }));
  const out: Placed[] = [];
  let x = 0;
  let y = 0;
  let w = width;
  let h = height;
  const layRow = (row: Item[]) => {
    const sum = row.reduce((s, i) => s + i.area, 0);
    if (w >= h) {
      const colW = sum / h;
      let top = y;
      for (const i of row) {
        const ih = i.area / colW;
        out.push({ x, y: top, w: colW, h: ih, node: i.node });
        top += ih;
      }
      x += colW;
      w -= colW;
    } else {
      const rowH = sum / w;
      let left = x;
      for (const i of row) {
        const iw = i.area / rowH;
        out.push({ x: left, y, w: iw, h: rowH, node: i.node });
        left += iw;
      }
      y += rowH;
      h -= rowH;
    }
  };
  let row: Item[] = [];
  for (const item of items) {
    const side = Math.min(w, h);
    if (row.length === 0 || worst([...row, item], side) <= worst(row, side)) row.push(item);
    else {
      layRow(row);
      row = [item];
    }
  }
  if (row.length) layRow(row);
  return out;
}

export const FILE_COLOR = 'hsl(220 14% 62%)';

// Folders darker the larger they are (the caller's order is largest first); files one grey.
export function treemapColor(node: Pick<DiskNode, 'isDir'>, folderRank: number, folderCount: number): string {
  if (!node.isDir) return FILE_COLOR;
  return `hsl(38 78% ${44 + (folderRank / Math.max(1, folderCount - 1)) * 26}%)`;
}
