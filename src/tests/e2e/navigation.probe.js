// Body of an async function run in the page once it has loaded.
const start = location.href;
const opened = window.open('pelmox://localhost/index.html', '_blank');
const link = document.createElement('a');
link.href = 'pelmox://localhost/index.html?view=1';
link.target = '_blank';
document.body.append(link);
link.click();
// An address that would load if it were let through: the app's scheme answers any host.
location.href = 'pelmox://elsewhere/index.html';
await new Promise((resolve) => setTimeout(resolve, 1000));
// The command channel answers calls, never page loads.
location.href = 'pelmox://localhost/__command/plugin%3Aos%7Cplatform';
await new Promise((resolve) => setTimeout(resolve, 1000));
return {
  checks: {
    noNewWindow: opened === null,
    stayedOnThePage: location.href === start && start === 'pelmox://localhost/index.html',
  },
  details: { start, now: location.href },
};
