// The window smoke test: opens the program's real window (the same front
// code, web view, scheme, injected scripts and command channel) under a
// virtual display and checks it from the outside and from inside the page.
// Prints one line per check; exits 0 when all hold, 1 at the first failure.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "shell/gtk/dmabuf_workaround.h"
#include "shell/gtk/front.h"
#include "shell/gtk/window_icon.h"
#include "tests/shell_gtk/page_script.h"

namespace gearloom {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait lasts until what it waits for comes: a loaded machine may take
// minutes to start the web process, and CTest's limit ends a hung run.
constexpr std::chrono::hours kWaitLimit{24};

// A 1x1 PNG, which the page's img-src allows as a data: address.
constexpr const char* kDataImage =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4ulTlPwAHDwK+"
    "IY4aoAAAAABJRU5ErkJggg==";

[[noreturn]] void fail(const std::string& what) {
  std::fputs(("window smoke FAILED: " + what + "\n").c_str(), stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

void pass(const std::string& what) {
  std::fputs(("ok: " + what + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
  pass(what);
}

// Runs `body` as an async function in the page's main world with the named
// string arguments; answers the string it returns.
std::string run_script(WebKitWebView* view, const char* body, GVariant* arguments = nullptr) {
  Result<std::string> answer = run_page_script(view, body, arguments, kWaitLimit);
  if (!answer) fail("a page script " + answer.error());
  return std::move(answer).value();
}

Json parse_or_fail(const std::string& text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed) fail("the page answered no JSON: " + parsed.error());
  return std::move(parsed).value();
}

// ---- The checks ---------------------------------------------------------------

struct LoadWatch {
  int started = 0;
  int finished = 0;
  bool failed = false;
};

void count_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) ++watch->started;
  if (event == WEBKIT_LOAD_FINISHED) ++watch->finished;
}

gboolean note_load_failure(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<LoadWatch*>(data)->failed = true;
  return FALSE;
}

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && std::string_view(uri).starts_with("gearloom://app/");
}

void check_window(Front& front) {
  check(std::string(gtk_window_get_title(front.window)) == "Corvantis Gearloom",
        "the window is titled Corvantis Gearloom");
  GdkPixbuf* icon = gtk_window_get_icon(front.window);
  check(icon != nullptr && gdk_pixbuf_get_width(icon) == 256 && gdk_pixbuf_get_height(icon) == 256,
        "the window carries the 256 px icon");
  const auto expected =
      std::filesystem::path(g_get_user_data_dir()) / front.context.identity.identifier;
  Result<std::filesystem::path> folder = front.platform.application_data_folder();
  check(folder && folder.value() == expected, "the application data folder is under XDG_DATA_HOME");
}

// A PNG of one pixel with the given channels, as the icon decoder reads it.
std::optional<WindowIcon> decode_one_pixel(const std::vector<guchar>& channels) {
  const bool alpha = channels.size() == 4;
  GBytes* pixel = g_bytes_new(channels.data(), channels.size());
  GdkPixbuf* image = gdk_pixbuf_new_from_bytes(pixel, GDK_COLORSPACE_RGB, alpha, 8, 1, 1,
                                               static_cast<int>(channels.size()));
  g_bytes_unref(pixel);
  gchar* png = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr)) {
    fail("a test PNG could not be written");
  }
  g_object_unref(image);
  std::optional<WindowIcon> icon = decode_png_icon(reinterpret_cast<unsigned char*>(png), size);
  g_free(png);
  return icon;
}

void check_icon_decoding() {
  const auto half = decode_one_pixel({200, 100, 50, 128});
  check(half && half->width == 1 && half->height == 1 &&
            half->rgba == std::vector<std::uint8_t>{200, 100, 50, 128},
        "the icon decoder keeps straight alpha");
  const auto opaque = decode_one_pixel({10, 20, 30});
  check(opaque && opaque->rgba == std::vector<std::uint8_t>{10, 20, 30, 255},
        "the icon decoder adds an opaque alpha channel");
  const unsigned char garbage[] = "not a picture at all";
  check(!decode_png_icon(garbage, sizeof garbage), "bytes that are no PNG give no icon");
}

void check_page_loaded(Front& front, LoadWatch& watch) {
  pump_until([&] { return watch.finished > 0 || watch.failed; }, kWaitLimit);
  check(!watch.failed, "the page loaded without a load failure");
  check(watch.finished > 0, "the page finished loading");
  check(shows_own_page(front.view), "the page is served from gearloom://app/");
  check(run_script(front.view, "return document.title;") == "Corvantis Gearloom",
        "the page's title is ours");
  check(run_script(front.view, "return typeof GL + '/' + typeof GL.engine;") == "object/function",
        "the page's own scripts ran (the bridge published GL)");
}

// Both images go through the served policy: the remote one must be refused by
// its img-src (a violation reported against exactly the served header), the
// data: one must load.
void check_content_policy(Front& front) {
  AssetResponse served = serve_page_request(front.context, "/index.html");
  check(!served.content_security_policy.empty(), "the page is served with a content policy");
  static const char* const kBody = R"js(
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      seen.push({directive: e.violatedDirective, policy: e.originalPolicy});
    });
    const load = (src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('refused');
      image.src = src;
    });
    const remote = await load('http://127.0.0.1:8443/x.png');
    const local = await load(dataImage);
    for (let i = 0; i < 100 && !seen.some((v) => v.policy === policy); ++i) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const byHeader = seen.filter((v) => v.policy === policy).map((v) => v.directive);
    return JSON.stringify({remote, local, byHeader});
  )js";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "policy",
                        g_variant_new_string(served.content_security_policy.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "dataImage", g_variant_new_string(kDataImage));
  Json outcome = parse_or_fail(run_script(front.view, kBody, g_variant_builder_end(&arguments)));
  check(outcome["remote"] == "refused", "a remote image is refused");
  check(outcome["local"] == "loaded", "a data: image loads");
  const Json& directives = outcome["byHeader"];
  check(directives.is_array() && !directives.empty() && directives[0].is_string() &&
            directives[0].get<std::string>().starts_with("img-src"),
        "the served header's img-src reported the refusal");
}

void check_commands(Front& front) {
  Json state =
      parse_or_fail(run_script(front.view, "return JSON.stringify(await GL.engine('state'));"));
  check(state.is_object() && state["variant"] == "unknown",
        "GL.engine('state') answers the engine's snapshot through the window's channel");
  static const char* const kRejection = R"js(
    try {
      await GL.engine('nope');
      return 'resolved';
    } catch (e) {
      return typeof e + ':' + e;
    }
  )js";
  check(run_script(front.view, kRejection) == "string:Unknown command 'nope'",
        "an unknown engine command rejects with the plain text");
  Json size = parse_or_fail(run_script(
      front.view,
      "return JSON.stringify(await __GEARLOOM_SHELL__.core.invoke('plugin:window|inner_size'));"));
  check(size == Json{{"height", 900}, {"width", 1440}},
        "the window's inner size query answers 1440x900");
}

// Invocations travel over the "ipc" scheme: answered there, a refused key
// runs nothing, a request that is not the page's POST is refused, and the
// script message handler still answers as the road of a view without the
// scheme. The page's own invocations take the scheme, a log import's
// several MB among them.
gboolean count_message(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
  ++*static_cast<int*>(data);
  return TRUE;
}

void check_ipc_scheme(Front& front) {
  // Every script message the page sends is counted from here on.
  int messages = 0;
  const guint signal =
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const gulong hook = g_signal_add_emission_hook(signal, 0, count_message, &messages, nullptr);
  // A log of several MB with characters of two, three and four UTF-8 bytes.
  static const char* const kLongImport = R"js(
    const rows = [];
    for (let i = 0; i < 600000; i++) rows.push((i * 0.02).toFixed(2) + ',1.5,1000');
    const text = 'Time,Zündung ✓,😀 rpm\n' + rows.join('\n') + '\n';
    const reply = await GL.engine('log.import', {name: '😀 ride.csv', text});
    await GL.engine('log.clear', {});
    return JSON.stringify({length: text.length, name: reply.name, samples: reply.samples,
                           headers: reply.headers});
  )js";
  Json imported = parse_or_fail(run_script(front.view, kLongImport));
  check(imported["length"].get<double>() > 8e6 && imported["samples"] == 600000 &&
            imported["name"] == "😀 ride.csv" &&
            imported["headers"] == Json::array({"Time", "Zündung ✓", "😀 rpm"}) && messages == 0,
        "a log of several MB arrives whole over the ipc scheme, not as a script message");
  static const char* const kScheme = R"js(
    const post = async (body, init) => {
      const response = await fetch('ipc://localhost/invoke', Object.assign({method: 'POST', body}, init));
      return response.text();
    };
    const stateOf = async () => JSON.stringify(await GL.engine('state'));
    const before = await stateOf();
    const importText = (withKey) => JSON.stringify({key: withKey, cmd: 'engine', args: {
      cmd: 'log.import', args: {name: 'refused ✓.csv', text: 'Time,rpm\n0,1000\n0.02,1100\n'}}});
    const refused = await post(importText('0'.repeat(32)));
    const after = await stateOf();
    const answered = await post(JSON.stringify({key, cmd: 'engine', args: {cmd: 'state', args: {}}}));
    const byGet = await (await fetch('ipc://localhost/invoke', {method: 'GET'})).text();
    const byMessage = await window.webkit.messageHandlers.gearloomInvoke.postMessage(
        JSON.stringify({key, cmd: 'engine', args: {cmd: 'state', args: {}}}));
    return JSON.stringify({refused, same: before === after, answered, byGet, byMessage});
  )js";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "key", g_variant_new_string(front.key.hex.c_str()));
  Json outcome = parse_or_fail(run_script(front.view, kScheme, g_variant_builder_end(&arguments)));
  check(parse_or_fail(outcome["refused"].get<std::string>()) ==
                Json{{"ok", false}, {"error", "The invocation does not carry this run's key"}} &&
            outcome["same"] == true,
        "an import over the ipc scheme with another key is refused and runs nothing");
  Json answered = parse_or_fail(outcome["answered"].get<std::string>());
  check(answered["ok"] == true && answered["value"]["variant"] == "unknown",
        "an invocation over the ipc scheme runs and answers its envelope");
  check(parse_or_fail(outcome["byGet"].get<std::string>()) ==
            Json{{"ok", false}, {"error", "Gearloom answers commands only from its own page"}},
        "a request on the ipc scheme that is not a POST is refused");
  check(parse_or_fail(outcome["byMessage"].get<std::string>())["ok"] == true && messages == 1,
        "the script message road still answers");
  g_signal_remove_emission_hook(signal, hook);
}

// The clipboard commands go through the GTK clipboard and back; the second
// injected script published the clipboard facility's API.
void check_clipboard(Front& front) {
  static const char* const kRoundTrip = R"js(
    const text = 'RPM\t1000\t2000\nZündung\t1.5\t-2 ✓';
    await GL.writeClipboard(text);
    const back = await GL.readClipboard();
    return JSON.stringify({same: back === text,
                           api: typeof __GEARLOOM_SHELL__.clipboardManager.readText});
  )js";
  Json outcome = parse_or_fail(run_script(front.view, kRoundTrip));
  check(outcome["same"] == true, "text written to the clipboard reads back unchanged");
  check(outcome["api"] == "function", "the clipboard facility's script was injected");
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  static const char* const kEmpty = R"js(
    try {
      await GL.readClipboard();
      return 'resolved';
    } catch (e) {
      return String(e);
    }
  )js";
  check(run_script(front.view, kEmpty).find("(the clipboard holds no text)") != std::string::npos,
        "reading an empty clipboard rejects with the clipboard's reason");
}

// The address is a loopback one that nothing serves, on a port browsers do
// not block by themselves, so only our policy can stop the navigation: had
// it gone ahead, a second load would have started (and failed).
void check_navigation_refused(Front& front, LoadWatch& watch) {
  const int started = watch.started;
  run_script(front.view, "location.href = 'https://127.0.0.1:8443/elsewhere'; return 'sent';");
  pump_for(std::chrono::milliseconds(1500));
  check(watch.started == started && !watch.failed && shows_own_page(front.view) &&
            run_script(front.view, "return location.href;").starts_with("gearloom://app/"),
        "a navigation to https://127.0.0.1:8443/ is refused");
}

int allocated_width(GtkWindow* window) {
  return gtk_widget_get_allocated_width(GTK_WIDGET(window));
}
int allocated_height(GtkWindow* window) {
  return gtk_widget_get_allocated_height(GTK_WIDGET(window));
}

void check_minimum_size(Front& front) {
  gtk_window_resize(front.window, 800, 600);
  pump_until([&] { return allocated_width(front.window) < 1440; }, std::chrono::seconds(2));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(front.window));
  check(allocated_width(front.window) >= 1100 && allocated_height(front.window) >= 700 &&
            gdk_window_get_width(surface) >= 1100 && gdk_window_get_height(surface) >= 700,
        "the window cannot be shrunk below 1100x700");
}

int run_smoke(int argc, char** argv) {
  disable_dmabuf_renderer_unless_set();
  if (!gtk_init_check(&argc, &argv)) fail("no display could be opened");
  auto* front = new Front();  // lives until the process ends, as in the program
  if (open_front(*front) != 0) fail("the front did not open");
  LoadWatch watch;
  g_signal_connect(front->view, "load-changed", G_CALLBACK(count_load), &watch);
  g_signal_connect(front->view, "load-failed", G_CALLBACK(note_load_failure), &watch);
  check_window(*front);
  check_icon_decoding();
  check_page_loaded(*front, watch);
  check_content_policy(*front);
  check_commands(*front);
  check_ipc_scheme(*front);
  check_clipboard(*front);
  check_navigation_refused(*front, watch);
  check_minimum_size(*front);
  std::fputs("window smoke passed\n", stdout);
  std::fflush(nullptr);
  // The process ends without tearing the web view down, as the program does.
  std::_Exit(0);
}

}  // namespace
}  // namespace gearloom

int main(int argc, char** argv) { return gearloom::run_smoke(argc, argv); }
