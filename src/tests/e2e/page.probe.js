// Body of an async function run in the page once it has loaded.
const root = document.getElementById('root');
for (const end = performance.now() + 60_000; root.childElementCount === 0 && performance.now() < end; ) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
const scriptAddress = document.querySelector('script[type="module"][src]')?.src ?? '';
const page = await fetch(location.href);
const script = await fetch(scriptAddress);
const missing = await fetch('/assets/index.js');
const policy = page.headers.get('content-security-policy') ?? '';
return {
  checks: {
    pageFromTheAppScheme: location.href === 'pelmox://localhost/index.html',
    title: document.title === 'Pelmox',
    rendered: root.childElementCount > 0,
    scriptFromTheAppScheme: scriptAddress.startsWith('pelmox://localhost/assets/index-'),
    secureContext: window.isSecureContext,
    platformName: window.__PELMOX_OS__?.platform === 'linux',
    // One hash per start-up script: the command bridge and the OS information.
    pagePolicy: /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/]{43}='){2}; /.test(policy),
    scriptPolicy: script.headers.get('content-security-policy') === policy,
    pageType: page.headers.get('content-type')?.startsWith('text/html') === true,
    scriptType: script.headers.get('content-type')?.startsWith('text/javascript') === true,
    unknownPathNotFound: missing.status === 404,
  },
  details: { href: location.href, title: document.title, scriptAddress, policy },
};
