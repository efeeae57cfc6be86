// The page's only road to the native side.
//
// A classic script: it runs after the fuel-blend scripts and before app.js.
// It takes the shell's invoke function once, now, and publishes the global
// `GL`: one function per shell command, each answering the invoke promise
// as it comes (a JSON value, or a rejection with one plain text). No
// time-out, retry, queue or cache here; the shell owns all of that.
//
// GL stays a plain, unfrozen object: a later script may wrap GL.engine.
(function (global) {
  'use strict';

  var UNAVAILABLE = "Gearloom's desktop shell is not available";

  // Taken once: replacing the shell's global later does not reach us.
  var shell = global.__GEARLOOM_SHELL__;
  var core = shell && shell.core;
  var invoke = core && typeof core.invoke === 'function' ? core.invoke : null;

  function call(cmd, args) {
    if (invoke === null) {
      // Opened outside the shell: nothing to talk to.
      return Promise.reject(UNAVAILABLE);
    }
    return invoke.call(core, cmd, args);
  }

  // Optional texts travel as null when left empty.
  function orNull(value) {
    return value === undefined || value === null || value === '' ? null : value;
  }

  global.GL = {
    engine: function (cmd, args) {
      return call('engine', { cmd: cmd, args: args === undefined || args === null ? {} : args });
    },

    readClipboard: function () {
      return call('clipboard_read', {});
    },
    writeClipboard: function (text) {
      return call('clipboard_write', { text: text });
    },

    signIn: function (email, password) {
      return call('sign_in', { email: email, password: password });
    },
    signInOptions: function () {
      return call('sign_in_options', {});
    },
    signInSocial: function (provider) {
      return call('sign_in_social', { provider: provider });
    },
    signInSocialTerms: function (accept) {
      return call('sign_in_social_terms', { accept: accept });
    },
    signInCancel: function () {
      return call('sign_in_cancel', {});
    },
    signOut: function () {
      return call('sign_out', {});
    },

    saveSession: function (json) {
      return call('save_session', { json: json });
    },

    halvexExplain: function (question, focus, crewChief, tableSlot) {
      return call('halvex_explain', {
        question: orNull(question),
        focus: orNull(focus),
        crewChief: orNull(crewChief),
        tableSlot: orNull(tableSlot)
      });
    },

    garagePull: function () {
      return call('garage_pull', {});
    },
    garageCreate: function (bike) {
      return call('garage_create', { bike: bike });
    },
    garageEdit: function (id, edits) {
      return call('garage_edit', { id: id, edits: edits });
    },
    garageSync: function () {
      return call('garage_sync', {});
    },
    garageLocalSave: function () {
      return call('garage_local_save', {});
    },
    garageLocalLoad: function () {
      return call('garage_local_load', {});
    }
  };
})(window);
