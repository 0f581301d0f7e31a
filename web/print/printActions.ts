import { analyzePrint, type PrintReport } from './analyzePrint';
import type { PrintRequest, Progress } from './printInput';
import { repairPrint, type RepairResult } from './repairPrint';
import { write3mf } from './write3mf';

/** The print worker's actions: the analysis report, the repair preview, or the 3MF bytes. */
export function handlePrintRequest(request: PrintRequest, progress: Progress): PrintReport | RepairResult | Uint8Array {
  switch (request.action) {
    case 'analyze':
      return analyzePrint(request.parts, request.settings, progress);
    case 'repair':
      return repairPrint(request.parts, request.settings, request.options, progress);
    default:
      return write3mf(request.parts, request.settings, request.name === '' ? 'Model' : request.name, progress);
  }
}
