// The Garage side's start-up. It waits for app.js's ECU profile (every
// 100 ms, at most 50 times) and then redraws the page once.
(function () {
  'use strict';

  var CHECK_MS = 100;
  var MAX_CHECKS = 50;
  var checks = 0;

  function waitForProfile() {
    if (typeof PROFILE !== 'undefined' && PROFILE) {
      if (typeof refresh === 'function') refresh();
      return;
    }
    checks += 1;
    if (checks < MAX_CHECKS) setTimeout(waitForProfile, CHECK_MS);
  }

  setTimeout(waitForProfile, CHECK_MS);
})();
