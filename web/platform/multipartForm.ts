/**
 * A form as a browser's fetch sends it, multipart/form-data. The desktop's web view cannot read
 * a form that holds a file ("Unable to read form data blob"), though it reads each file on its
 * own: so the host fetch encodes forms here.
 */

/** Line breaks in names and text values go out as CR LF. */
const withCrLf = (text: string) => text.replace(/\r\n|\r|\n/g, '\r\n');

/** A header parameter's quoted value: quotes and line breaks percent-escaped, nothing else. */
const quoted = (text: string) => `"${text.replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22')}"`;

/**
 * Lower case only: the boundary travels in the Blob's type, which the platform lower-cases,
 * and must still match the bytes.
 */
function freshBoundary(): string {
  const random = crypto.getRandomValues(new Uint8Array(16));
  return `----formboundary${Array.from(random, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}

/**
 * The encoded form as a Blob whose type is "multipart/form-data; boundary=…". As a request
 * body it gets that content type unless the caller set one, as a form does in a browser.
 */
export function encodeMultipartForm(form: FormData): Blob {
  const boundary = freshBoundary();
  const parts: BlobPart[] = [];
  for (const [name, value] of form) {
    const disposition = `--${boundary}\r\nContent-Disposition: form-data; name=${quoted(withCrLf(name))}`;
    if (typeof value === 'string') {
      parts.push(`${disposition}\r\n\r\n${withCrLf(value)}\r\n`);
    } else {
      // A Blob added without a file name is a File named "blob" by now.
      parts.push(`${disposition}; filename=${quoted(value.name)}\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`, value, '\r\n');
    }
  }
  parts.push(`--${boundary}--\r\n`);
  return new Blob(parts, { type: `multipart/form-data; boundary=${boundary}` });
}
