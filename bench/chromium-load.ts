// Helper of host-startup.sh: starts a plain headless Chromium (fresh temporary profile),
// loads one address and prints "LOADED <milliseconds from launch to the load event>
// <browser pid>", then keeps the browser open until this process gets SIGTERM.
import { chromium } from 'playwright-core';

const address = process.argv[2];
if (!address) throw new Error('usage: chromium-load.ts <address>');

const start = performance.now();
const server = await chromium.launchServer({
  executablePath: process.env.PELMOX_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});
const browser = await chromium.connect(server.wsEndpoint());
const page = await browser.newPage();
await page.goto(address, { waitUntil: 'load' });
console.log(`LOADED ${Math.round(performance.now() - start)} ${server.process().pid}`);

process.on('SIGTERM', () => {
  void server.close().then(() => process.exit(0));
});
setInterval(() => {}, 1_000);
