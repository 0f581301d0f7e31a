import { describe, expect, it } from 'vitest';
import { RequestError } from './requestError';
import { redactFailure, redactSecrets } from './redact';

describe('redactSecrets', () => {
  it.each([
    ['Incorrect API key provided: sk-proj-Ab_12-cd.', 'Incorrect API key provided: [redacted].'],
    ['x-api-key sk-ant-api03-XYZ_789 is invalid', 'x-api-key [redacted] is invalid'],
    ['Bearer xai-Qr12St34', 'Bearer [redacted]'],
    ['key=AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q&x', 'key=[redacted]&x'],
    ['"sk-1","sk-2"', '"[redacted]","[redacted]"'],
    // Ordinary words that merely contain a prefix are left alone.
    ['risk-free task-list ask-me oxai-x DAIza', 'risk-free task-list ask-me oxai-x DAIza'],
    ['sk- alone', 'sk- alone'],
  ])('%s', (text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it('replaces the user key as typed and trimmed, whatever its form', () => {
    expect(redactSecrets('got " my key " then my key', ' my key ')).toBe('got "[redacted]" then [redacted]');
    expect(redactSecrets('nothing to hide', '')).toBe('nothing to hide');
  });
});

describe('redactFailure', () => {
  it('keeps a request failure a request failure, with its name and without the cause that holds the key', () => {
    const original = new RequestError('Failed to fetch with ollama-secret', { cause: new Error('ollama-secret') });
    original.name = 'TypeError';
    const redacted = redactFailure(original, 'ollama-secret') as Error;
    expect(redacted).toBeInstanceOf(RequestError);
    expect([redacted.name, redacted.message, redacted.cause]).toEqual(['TypeError', 'Failed to fetch with [redacted]', undefined]);
  });

  it('keeps an abort error and its name', () => {
    const stop = new DOMException('Stopped by sk-abc', 'AbortError');
    const redacted = redactFailure(stop) as Error;
    expect([redacted.name, redacted.message]).toEqual(['AbortError', 'Stopped by [redacted]']);
  });

  it('passes an error without secrets unchanged and turns other thrown values into redacted errors', () => {
    const plain = new Error('Choose a model first.');
    expect(redactFailure(plain, 'k3y')).toBe(plain);
    expect((redactFailure('host said k3y', 'k3y') as Error).message).toBe('host said [redacted]');
  });
});
