// Body of an async function run in the page once it has loaded.
const violations = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective));
/** Waits until both refusals below have been reported (reports come as tasks of their own). */
const reported = async () => {
  for (const end = performance.now() + 60_000; performance.now() < end; ) {
    if (violations.some((directive) => directive.startsWith('script-src')) && violations.includes('connect-src')) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};

window.inlineScriptRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.inlineScriptRan = true;';
document.head.append(inline);

let evalRan = false;
try {
  eval('1');
  evalRan = true;
} catch {}

let outsideFetchFailed = false;
try {
  await fetch('http://127.0.0.1:9/outside');
} catch {
  outsideFetchFailed = true;
}

let wasmCompiled = false;
try {
  await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
  wasmCompiled = true;
} catch {}

const image = new Image();
const imageLoaded = new Promise((resolve) => {
  image.onload = () => resolve(true);
  image.onerror = () => resolve(false);
});
image.src =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

await reported();
return {
  checks: {
    inlineScriptBlocked: window.inlineScriptRan === false,
    inlineScriptReported: violations.some((directive) => directive.startsWith('script-src')),
    evalBlocked: !evalRan,
    outsideFetchBlockedByPolicy: outsideFetchFailed && violations.includes('connect-src'),
    wasmCompiles: wasmCompiled,
    dataImageShown: await imageLoaded,
  },
  details: { violations },
};
