// The parts of the Khronos glTF validator's npm package that the tests use; it ships no types.
declare module 'gltf-validator' {
  export interface ValidationIssue {
    code: string;
    message: string;
    /** 0 error, 1 warning, 2 information, 3 hint. */
    severity: number;
    pointer?: string;
  }

  export interface ValidationReport {
    issues: { numErrors: number; numWarnings: number; messages: ValidationIssue[] };
    info: { drawCallCount: number; totalTriangleCount: number; materialCount: number; hasTextures: boolean };
  }

  export interface ValidationOptions {
    uri?: string;
    format?: 'glb' | 'gltf';
    maxIssues?: number;
    writeTimestamp?: boolean;
  }

  const validator: {
    validateBytes(data: Uint8Array, options?: ValidationOptions): Promise<ValidationReport>;
  };
  export default validator;
}
