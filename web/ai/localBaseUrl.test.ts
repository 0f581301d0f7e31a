import { describe, expect, it } from 'vitest';
import { checkLocalBaseUrl, localUrlFormMessage, remoteHttpMessage } from './localBaseUrl';

describe('checkLocalBaseUrl', () => {
  it.each([
    ['http://localhost:11434/v1/', 'http://localhost:11434/v1'],
    ['http://127.0.0.1:1234/v1//', 'http://127.0.0.1:1234/v1'],
    ['http://[::1]:11434/v1', 'http://[::1]:11434/v1'],
    ['http://10.0.2.2:11434/v1', 'http://10.0.2.2:11434/v1'],
    ['HTTP://LocalHost:11434/v1', 'http://localhost:11434/v1'],
    ['https://models.example.com', 'https://models.example.com'],
  ])('accepts %s as %s', (text, normalised) => {
    expect(checkLocalBaseUrl(text)).toBe(normalised);
  });

  it.each([
    ['http://192.168.1.5:11434/v1', remoteHttpMessage],
    ['http://localhost.example.com/v1', remoteHttpMessage],
    ['ftp://localhost/v1', localUrlFormMessage],
    ['http://user:pw@localhost:11434/v1', localUrlFormMessage],
    ['https://token@models.example.com/v1', localUrlFormMessage],
    ['https://models.example.com/v1?key=1', localUrlFormMessage],
    ['http://localhost:11434/v1#top', localUrlFormMessage],
    // An empty query or fragment is still one.
    ['http://localhost:11434/v1?', localUrlFormMessage],
    ['http://localhost:11434/v1#', localUrlFormMessage],
  ])('refuses %s', (text, message) => {
    expect(() => checkLocalBaseUrl(text)).toThrow(message);
  });

  it('fails with the parser’s message for text that is no URL', () => {
    expect(() => checkLocalBaseUrl('localhost:11434')).toThrow();
    expect(() => checkLocalBaseUrl('')).toThrow(/Invalid URL/);
  });
});
