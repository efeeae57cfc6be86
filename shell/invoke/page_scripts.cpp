// The injected page scripts, as JavaScript text.
#include "shell/invoke/page_scripts.h"

#include <string>

#include "shell/invoke/ipc_request.h"

namespace gearloom {

namespace {

// Placeholders: @KEY@ and @POST@.
constexpr std::string_view kShellApi = R"js((function () {
  'use strict';
  if (window.top !== window || window.__GEARLOOM_SHELL__) return;
  var key = '@KEY@';
  var post = @POST@;
  var parse = JSON.parse, stringify = JSON.stringify;
  function plain(e) {
    if (typeof e === 'string') return e;
    return String(e && e.message ? e.message : e);
  }
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ key: key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('The arguments of ' + String(cmd) + ' cannot be sent: ' + plain(e));
    }
    var sent;
    try {
      sent = Promise.resolve(post(text, String(cmd)));
    } catch (e) {
      return Promise.reject(plain(e));
    }
    return sent.then(function (reply) {
      var envelope;
      try {
        envelope = parse(reply);
      } catch (e) {
        throw 'Gearloom sent an unreadable answer to ' + String(cmd);
      }
      if (envelope && envelope.ok === true) return envelope.value;
      throw String(envelope && envelope.error);
    }, function (e) {
      throw plain(e);
    });
  }
  var shell = { core: Object.freeze({ invoke: invoke }) };
  Object.defineProperty(window, '__GEARLOOM_SHELL__', {
    value: shell, writable: false, configurable: false, enumerable: false
  });
})();
)js";

// This must run after the shell API script: it takes `invoke` from the global that script defines,
// and does nothing when the global is missing. It can add a member because that script freezes
// only `core`; the freeze at the end then closes the whole object. A second run finds
// `clipboardManager` and leaves it alone. A call such as `writeText(5)` sends the text "5".
constexpr std::string_view kClipboardApi = R"js((function () {
  'use strict';
  var shell = window.__GEARLOOM_SHELL__;
  if (!shell || shell.clipboardManager) return;
  var invoke = shell.core.invoke;
  shell.clipboardManager = Object.freeze({
    readText: function () { return invoke('plugin:clipboard-manager|read_text', {}); },
    writeText: function (text) {
      return invoke('plugin:clipboard-manager|write_text', { text: String(text) });
    }
  });
  Object.freeze(shell);
})();
)js";

// Placeholder: @URI@. The page's own fetch is taken before the page's
// scripts run. A request that fails is never sent again (the command may
// have run): it rejects with one sentence, as does an answer that is not
// the shell's.
constexpr std::string_view kIpcPost = R"js((function () {
  var send = window.fetch.bind(window);
  function plain(e) {
    return typeof e === 'string' ? e : String(e && e.message ? e.message : e);
  }
  return function (text, cmd) {
    return send('@URI@', {
      method: 'POST', body: text, mode: 'cors', credentials: 'omit', cache: 'no-store'
    }).then(function (response) {
      if (!response.ok) {
        throw 'Gearloom could not carry ' + cmd + ' to the shell: it answered ' + response.status;
      }
      return response.text();
    }, function (e) {
      throw 'Gearloom could not carry ' + cmd + ' to the shell: ' + plain(e);
    });
  };
})())js";

// Only the first occurrence is replaced; a text without the placeholder comes back unchanged, with
// no error.
std::string replace_once(std::string text, std::string_view placeholder, std::string_view with) {
  std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), with);
  return text;
}

}  // namespace

// `post_function` lands unquoted in `var post = @POST@;`, so it must be one expression with no
// semicolon of its own. It is evaluated once, when the script runs, and not at all in a subframe,
// where the script returns before that line.
std::string shell_api_script(const InvokeKey& key, std::string_view post_function) {
  // The key is hexadecimal, so it needs no escaping inside the quotes.
  return replace_once(replace_once(std::string(kShellApi), "@KEY@", key.hex), "@POST@",
                      post_function);
}

// The handler is looked up when the expression is evaluated. Without `window.webkit` that throws
// and the global is never defined; if only the handler is missing, the later call throws inside
// `invoke`, which turns it into a rejection.
std::string webkit_post_function() {
  return std::string("(function () { var handler = window.webkit.messageHandlers.") +
         kInvokeHandlerName +
         "; return function (text) { return handler.postMessage(text); }; })()";
}

// The address goes between single quotes in the JavaScript, so it must hold no quote or backslash.
// describe_ipc_caller compares the request's address with the same constant.
std::string ipc_scheme_post_function() {
  return replace_once(std::string(kIpcPost), "@URI@", kIpcInvokeUri);
}

// The choice is made while the script text is built, so the page holds just one road.
std::string window_post_function(bool ipc_scheme_offered) {
  return ipc_scheme_offered ? ipc_scheme_post_function() : webkit_post_function();
}

std::string clipboard_api_script() { return std::string(kClipboardApi); }

}  // namespace gearloom
