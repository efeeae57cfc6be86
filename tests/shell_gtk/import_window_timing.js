// In the real window's page, one step of the import timing (`step`):
// - "prepare": empties the engine's logs, shows the Logs screen and sets up
//   the watches once (a capturing change listener on the file input, and a
//   wrapper of the page's engine call that notes when "log.import" leaves
//   and answers);
// - "import": clicks the file input, so that WebKit asks the window's file
//   chooser for the file, and answers the figures of that import as JSON:
//   from the input's change event to the drawn result (its result line and
//   log card in the page, at the next animation frame), split into reading
//   (until "log.import" is sent), the engine round trip and the drawing, and
//   the page's longest stall (the longest gap of a 10 ms interval timer).
// The click comes first, before anything is awaited, while the script still
// counts as the rider's gesture.
if (step === 'import') {
  const timing = window.__importTiming;
  const input = document.querySelector('#logFile');
  const result = new Promise((resolve, reject) => {
    let last = performance.now();
    let longest = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      if (timing.change !== null) longest = Math.max(longest, now - last);
      last = now;
    }, 10);
    const drawn = () =>
      timing.change !== null && timing.answered !== null && !!document.querySelector('#importResults .note') &&
      document.querySelector('#importProgress').hidden && document.querySelectorAll('#logList .card').length === 1;
    const finish = (observer) => {
      observer.disconnect();
      document.body.offsetHeight;
      requestAnimationFrame(() => {
        const done = performance.now();
        clearInterval(ticker);
        longest = Math.max(longest, done - last);
        resolve({
          whole: done - timing.change,
          reading: timing.sent - timing.change,
          roundTrip: timing.answered - timing.sent,
          drawing: done - timing.answered,
          pageStall: longest,
          line: document.querySelector('#importResults .note').textContent,
        });
      });
    };
    const observer = new MutationObserver(() => {
      if (drawn()) finish(observer);
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    setTimeout(() => {
      observer.disconnect();
      clearInterval(ticker);
      reject(new Error('the import was not drawn within 60 s'));
    }, 60000);
  });
  input.click();
  return JSON.stringify(await result);
}

for (let wait = 0; !document.querySelector('#firstRun .steps'); wait += 1) {
  if (wait > 200) throw new Error('the page did not show its first screen');
  await new Promise((resolve) => setTimeout(resolve, 50));
}
if (!window.__importTiming) {
  const timing = (window.__importTiming = { change: null, sent: null, answered: null });
  document.addEventListener(
    'change',
    (event) => {
      if (event.target && event.target.id === 'logFile') timing.change = performance.now();
    },
    true,
  );
  const engineCall = window.call;
  window.call = async (name, args) => {
    if (name !== 'log.import') return engineCall(name, args);
    timing.sent = performance.now();
    try {
      return await engineCall(name, args);
    } finally {
      timing.answered = performance.now();
    }
  };
}
Object.assign(window.__importTiming, { change: null, sent: null, answered: null });
await GL.engine('log.clear', {});
await refresh();
show('logs');
document.querySelector('#importResults').textContent = '';
if (document.querySelectorAll('#logList .card').length !== 0) throw new Error('the logs were not cleared');
return 'ready';
