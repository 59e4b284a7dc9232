import { useLayoutEffect, useRef, useState } from 'react';
import type { DiskNode } from '../../api/records';
import { formatBytes, percentOf } from '../../format';
import { squarify, treemapColor } from './treemap';

export const MAP_LIMIT = 160;
const grouping = new Intl.NumberFormat('pt-BR');

export function mapTip(node: DiskNode, total: number): string {
  let second = `${formatBytes(node.size)} · ${percentOf(node.size, total)}%`;
  if (node.isDir) second += ` · ${grouping.format(node.files)} ficheiros`;
  return `${node.name}\n${second}`;
}

export function Treemap({
  nodes,
  total,
  onOpen,
}: {
  nodes: readonly DiskNode[];
  total: number;
  onOpen: (node: DiskNode) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 800, h: 360 });
  // Measured before the first paint (a map drawn for the starting size would leave part of its box
  // empty until the observer's first report), then again whenever the box changes.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      if (el.clientWidth > 0 && el.clientHeight > 0) setSize({ w: el.clientWidth, h: el.clientHeight });
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  const shown = nodes.slice(0, MAP_LIMIT);
  const folders = shown.filter((n) => n.isDir);
  const rank = new Map(folders.map((n, i) => [n.path, i]));
  const placed = squarify(shown, size.w, size.h);
  return (
    <div ref={box} className="treemap" style={{ height: 420 }} role="img" aria-label="Mapa de ocupação da pasta">
      {placed.map(({ x, y, w, h, node }) => (
        <div
          key={node.path}
          title={mapTip(node, total)}
          style={{
            left: x,
            top: y,
            width: w,
            height: h,
            background: treemapColor(node, rank.get(node.path) ?? 0, folders.length),
          }}
          onClick={node.isDir ? () => onOpen(node) : undefined}
        >
          {w > 70 && h > 30 && (
            <>
              <b>{node.name}</b>
              {formatBytes(node.size)}
            </>
          )}
        </div>
      ))}
    </div>
  );
}
