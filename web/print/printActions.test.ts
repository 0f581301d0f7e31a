import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { handlePrintRequest } from './printActions';
import { defaultPrintSettings, defaultRepairOptions, type PrintRequest } from './printInput';
import { cubeTriangles, printPart } from './testMeshes';

const request = (fields: Partial<PrintRequest>): PrintRequest => ({
  action: 'analyze',
  parts: [printPart(cubeTriangles())],
  settings: { ...defaultPrintSettings },
  options: { ...defaultRepairOptions },
  name: '',
  ...fields,
});

describe('the print worker actions', () => {
  it('answers each action with its result', () => {
    expect(handlePrintRequest(request({}), () => undefined)).toMatchObject({ exportable: true, triangles: 12 });
    expect(handlePrintRequest(request({ action: 'repair' }), () => undefined)).toMatchObject({ changed: [], report: { exportable: true } });
  });

  it('titles an export of an unnamed project "Model"', () => {
    const bytes = handlePrintRequest(request({ action: 'export' }), () => undefined) as Uint8Array;
    expect(strFromU8(unzipSync(bytes)['3D/3dmodel.model']!)).toContain('<metadata name="Title">Model</metadata>');
  });

  it('checks the parts before the settings on every action', () => {
    expect(() => handlePrintRequest(request({ action: 'export', parts: [], settings: { ...defaultPrintSettings, width: 0 } }), () => undefined)).toThrow(
      'Printing preparation supports 1–150,000 visible triangles. Hide or simplify parts and try again.',
    );
  });
});
