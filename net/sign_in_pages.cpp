// The relay and result pages.
#include "net/sign_in_pages.h"

namespace gearloom {

namespace {

// Ends inside an open h1 element. sign_in_result_page adds the heading, closes it and opens the
// paragraph that kResultTail closes, so the three must be changed together.
constexpr std::string_view kResultHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Gearloom</title>
<style>
html, body { height: 100%; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: #0f1318; color: #e9eef3; font: 16px/1.5 system-ui, "Segoe UI", sans-serif; }
.card { max-width: 440px; padding: 32px; border: 1px solid #2a323c; border-radius: 14px;
  background: #151a21; }
h1 { font-size: 20px; margin: 0 0 8px; }
b { color: #FF5A0A; }
</style>
</head>
<body>
<main class="card">
<h1>)";

// The script takes the query, with its sign-in parameters, out of the address bar and the current
// history entry once the page has loaded.
constexpr std::string_view kResultTail = R"(</p>
<p class="brand"><b>Corvantis</b> Gearloom</p>
</main>
<script>history.replaceState(null, "", location.pathname);</script>
</body>
</html>
)";

// Browsers do not send the part after "#" to a server, so the script requests the same path again
// with it as the query: "#state=a&code=b" becomes "?state=a&code=b". The fragment is first removed
// from the history entry, and location.replace adds no new one. An empty fragment shows the
// message instead of reloading, which would otherwise repeat forever.
constexpr std::string_view kRelayPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Gearloom sign-in</title>
<style>
html, body { height: 100%; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: #0f1318; color: #e9eef3; font: 16px system-ui, sans-serif; }
</style>
</head>
<body>
<p id="message">Finishing sign-in…</p>
<script>
(function () {
  var fragment = location.hash.slice(1);
  if (fragment !== "") {
    history.replaceState(null, "", location.pathname);
    location.replace(location.pathname + "?" + fragment);
  } else {
    document.getElementById("message").textContent =
      "Nothing to finish here. Go back to Gearloom and start the sign-in again.";
  }
})();
</script>
</body>
</html>
)";

// The page texts are our own fixed sentences; escaping keeps a future one
// with "<" or "&" from breaking the markup.
void append_escaped(std::string& out, std::string_view text) {
  // Each input character is handled once, so the "&" of an entity just added is not escaped again.
  // The bytes of multi-byte UTF-8 characters pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::string sign_in_result_page(std::string_view heading, std::string_view line) {
  std::string page(kResultHead);
  append_escaped(page, heading);
  page += "</h1>\n<p>";
  append_escaped(page, line);
  page += kResultTail;
  return page;
}

const std::string& sign_in_relay_page() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::string page(kRelayPage);
  return page;
}

}  // namespace gearloom
