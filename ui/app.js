// The first page: asks the engine for its state and says whether it is up.
// Engine text reaches the page through textContent only.
(function () {
  'use strict';

  var status = document.getElementById('engine-status');
  var detail = document.getElementById('engine-detail');

  function show(text, kind, more) {
    status.textContent = text;
    status.className = 'status ' + kind;
    detail.textContent = more || '';
  }

  function describe(snapshot) {
    var parts = [];
    var profile = [snapshot.profile_id, snapshot.profile_version].filter(Boolean).join(' ');
    if (profile) parts.push('ECU profile ' + profile);
    if (snapshot.variant) parts.push('variant ' + snapshot.variant);
    if (snapshot.app_version) parts.push('Gearloom ' + snapshot.app_version);
    return parts.join(' · ');
  }

  GL.engine('state').then(
    function (snapshot) {
      show('Engine ready', 'ready', describe(snapshot || {}));
    },
    function (error) {
      show(String(error), 'error');
    }
  );
})();
