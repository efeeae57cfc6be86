// The injected page scripts, as JavaScript text.
#include "shell/page_scripts.h"

#include <string>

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
      sent = Promise.resolve(post(text));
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

// The shell API script has to run first; without its global this one ends with no error. The shell
// object is still open at that point, with just `core` frozen, and the last statement seals it
// once the clipboard part is in, so nothing can be added or swapped later.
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

// `text` is taken by value and edited in place, so calls can be nested. A placeholder that occurs
// twice keeps its second occurrence.
std::string replace_once(std::string text, std::string_view placeholder, std::string_view with) {
  std::size_t at = text.find(placeholder);
  // Passing npos as the position would make `replace` throw std::out_of_range.
  if (at != std::string::npos) text.replace(at, placeholder.size(), with);
  return text;
}

}  // namespace

// The inner call fills in the key and the outer one the function. `invoke` calls that function
// with the text alone and wraps its answer in Promise.resolve, so it may return a plain string or
// a promise.
std::string shell_api_script(const InvokeKey& key, std::string_view post_function) {
  // The key is hexadecimal, so it needs no escaping inside the quotes.
  return replace_once(replace_once(std::string(kShellApi), "@KEY@", key.hex), "@POST@",
                      post_function);
}

// The handler's name follows a dot in the JavaScript, so it must be a valid identifier.
std::string webkit_post_function() {
  return std::string("(function () { var handler = window.webkit.messageHandlers.") +
         kInvokeHandlerName +
         "; return function (text) { return handler.postMessage(text); }; })()";
}

std::string clipboard_api_script() { return std::string(kClipboardApi); }

}  // namespace gearloom
