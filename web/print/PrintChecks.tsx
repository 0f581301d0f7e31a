import type { PartReport, PrintReport } from './analyzePrint';

type CountKey = 'open' | 'nonManifold' | 'winding' | 'negative' | 'degenerate' | 'duplicates' | 'zeroVolume' | 'nonOrientable' | 'shells' | 'thin';

const rows: readonly [CountKey, string][] = [
  ['open', 'Open edges'],
  ['nonManifold', 'Non-manifold edges'],
  ['winding', 'Inconsistent face edges'],
  ['negative', 'Reversed / cavity shells'],
  ['degenerate', 'Zero-area faces'],
  ['duplicates', 'Duplicate faces'],
  ['zeroVolume', 'Zero-volume shells'],
  ['nonOrientable', 'Non-orientable shells'],
  ['shells', 'Separate shells'],
  ['thin', 'Thin-wall samples'],
];

export function sumOf(report: PrintReport, key: keyof PartReport & CountKey | 'samples' | 'missed'): number {
  return report.parts.reduce((sum, part) => sum + part[key], 0);
}

function leastWall(report: PrintReport): string {
  const walls = report.parts.map((part) => part.minWall).filter((wall): wall is number => wall !== null);
  return walls.length === 0 ? 'not available' : Math.min(...walls).toFixed(3) + ' mm';
}

export interface PrintChecksProps {
  shown: PrintReport;
  /** The analysis of the collected parts, beside the shown repair preview; undefined when no repair exists. */
  original?: PrintReport | null;
  repairShown: boolean;
}

/** The counts of the shown report, with the original's beside them once a repair exists. */
export function PrintChecks({ shown, original, repairShown }: PrintChecksProps) {
  const compare = original !== undefined;
  return (
    <>
      {shown.exportable ? (
        <p className="print-ok">No blocking issues in the performed topology checks.</p>
      ) : (
        <p className="error">Geometry issues need review before 3MF export.</p>
      )}
      <table className="print-table">
        <caption>{repairShown ? 'Repair preview checks' : 'Original checks'}</caption>
        <thead>
          <tr>
            <th scope="col">Check</th>
            {compare && <th scope="col">Original</th>}
            <th scope="col">{compare ? 'Shown' : 'Count'}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map(([key, label]) => (
            <tr key={key}>
              <th scope="row">{label}</th>
              {compare && <td>{original ? sumOf(original, key) : '—'}</td>}
              <td>{sumOf(shown, key)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="print-note">
        {sumOf(shown, 'samples')} wall samples · {sumOf(shown, 'missed')} inconclusive. Minimum measured: {leastWall(shown)}.
      </p>
      {sumOf(shown, 'shells') > 1 && (
        <p className="print-note">
          Separate shells may be intentional parts, loose pieces, or overlapping solids. They have not been joined or checked for intersections.
        </p>
      )}
      {sumOf(shown, 'negative') > 0 && (
        <p className="print-note">
          Negative-volume shells may be inside-out surfaces or intentional cavities. Automatic cavity classification is unavailable; do not
          reverse a cavity you intend to preserve.
        </p>
      )}
      <details>
        <summary>Per-part results</summary>
        <ul className="print-parts">
          {shown.parts.map((part) => (
            <li key={part.id}>
              <strong>{part.name}</strong>: {part.triangles} faces, {part.open} open edges, {part.shells} shells, {part.thin} thin samples.
            </li>
          ))}
        </ul>
      </details>
    </>
  );
}
