// gearloom-host: test tooling, never shipped. The shell's command core and
// the embedded page with in-memory stand-ins for the desktop (clipboard,
// credential store, browser, a temporary data folder), driven by JSON lines
// on standard input. Every request carries an "id", echoed in its reply;
// asynchronous commands answer when they finish, so replies may come out of
// order.
//
//   {"id":1,"invoke":{"cmd":NAME,"args":OBJECT}}   -> {"id":1,"ok":VALUE} | {"id":1,"error":TEXT}
//   {"id":2,"envelope":TEXT}                       -> {"id":2,"reply":TEXT}
//   {"id":3,"asset":PATH}                          ->
//   {"id":3,"found":true,"path",...,"body":BASE64}
//   {"id":4,"shell_script":true}                   -> {"id":4,"script":TEXT}
//   {"id":5,"clipboard":{"text":T}|{"fail":R}|{"empty":true}} -> {"id":5,"ok":null}
//   {"id":6,"peek":"clipboard"|"data_dir"|"credentials"|"browser"} -> {"id":6,"ok":VALUE}
//
// "invoke" goes through the same invocation check as the window, with this
// run's key; "envelope" is the raw channel of the injected page script,
// whose post function is `window.__gearloomHostPost`.
//
//   --data-dir=PATH   the application data folder (default: a new folder
//                     under the system's temporary folder, removed at exit)
//   --accounts-base=URL, --tune-base=URL
//                     the maker's servers: an https origin, or
//                     http://127.0.0.1:PORT for a fake server (default: the
//                     program's own bases)
//   --ca-file=PATH    a PEM file of CAs trusted besides the system's
//   --lock-wait-ms=N  how long a save or a load of the garage file waits for
//                     another program's hold of it (default: the program's)
//   --server-write-wait-ms=N
//                     how long a Garage command waits for another's server
//                     write of the Garage (default: the program's)
//   --clock-offset-s=N
//                     the desktop's clock set N seconds ahead of the
//                     system's (behind for a negative N), as on a PC whose
//                     clock is set wrong
//
// "peek" also takes "garage_server_waits": how many Garage commands wait
// for that turn now.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/args.h"
#include "engine/core/base64.h"
#include "net/server_settings.h"
#include "shell/context/app_context.h"
#include "shell/garage/garage_file.h"
#include "shell/invoke/app_states.h"
#include "shell/invoke/invoke.h"
#include "shell/invoke/page_scripts.h"
#include "shell/platform/memory_platform.h"

namespace {

using namespace gearloom;

struct Host {
  MemoryPlatform& platform;
  AppHandle& app;
  const AppContext& context;
  const InvokeKey& key;
  int outstanding = 0;
  bool input_ended = false;
};

const Caller kMainPage{"main", true, true};

void write_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string reply_line(const Json& id, std::string_view member, const std::string& json_text) {
  std::string out = "{\"id\":";
  append_json(out, id);
  out.append(",\"");
  out.append(member);
  out.append("\":");
  out.append(json_text);
  out.push_back('}');
  return out;
}

std::string json_text(const Json& value) { return write_json(value); }

void stop_when_done(Host& host) {
  if (host.input_ended && host.outstanding == 0) host.platform.stop();
}

// Turns a reply envelope into the host's {"ok"} / {"error"} line.
void answer_invoke(Host& host, const Json& id, const std::string& envelope) {
  Result<Json> parsed = parse_json(envelope);
  const Json& value = parsed.value();
  if (value.value("ok", false)) {
    write_line(reply_line(id, "ok", json_text(value["value"])));
  } else {
    write_line(reply_line(id, "error", json_text(value["error"])));
  }
  --host.outstanding;
  stop_when_done(host);
}

void handle_invoke(Host& host, const Json& id, const Json& invoke) {
  Json message = Json::object();
  message["key"] = host.key.hex;
  message["cmd"] = invoke.contains("cmd") ? invoke["cmd"] : Json();
  if (invoke.contains("args")) message["args"] = invoke["args"];
  ++host.outstanding;
  handle_invocation(host.app, host.context, host.key, kMainPage, write_json(message),
                    [&host, id](std::string envelope) { answer_invoke(host, id, envelope); });
}

void handle_envelope(Host& host, const Json& id, const std::string& text) {
  ++host.outstanding;
  handle_invocation(host.app, host.context, host.key, kMainPage, text,
                    [&host, id](std::string envelope) {
                      write_line(reply_line(id, "reply", json_text(Json(envelope))));
                      --host.outstanding;
                      stop_when_done(host);
                    });
}

void handle_asset(Host& host, const Json& id, const std::string& path) {
  AssetResponse response = serve_page_request(host.context, path);
  Json out = Json::object();
  out["id"] = id;
  out["found"] = response.found;
  if (!response.found) {
    out["error"] = response.error;
  } else {
    out["path"] = response.served_path;
    out["contentType"] = response.content_type;
    out["csp"] = response.content_security_policy;
    out["body"] = encode_base64(std::string_view(
        reinterpret_cast<const char*>(response.body.data()), response.body.size()));
  }
  write_line(write_json(out));
}

void handle_clipboard(Host& host, const Json& id, const Json& control) {
  if (const Json* text = find_arg(control, "text"); text != nullptr && text->is_string()) {
    host.platform.set_clipboard_text(text->get<std::string>());
  } else if (const Json* fail = find_arg(control, "fail"); fail != nullptr && fail->is_string()) {
    host.platform.fail_clipboard(fail->get<std::string>());
  } else {
    host.platform.empty_clipboard();
  }
  write_line(reply_line(id, "ok", "null"));
}

void handle_peek(Host& host, const Json& id, const std::string& what) {
  Json value;
  if (what == "clipboard") {
    std::optional<std::string> text = host.platform.clipboard_text();
    if (text) value = *text;
  } else if (what == "data_dir") {
    value = host.platform.application_data_folder().value().string();
  } else if (what == "credentials") {
    value = Json::object();
    for (const auto& [entry, secret] : host.platform.credentials()) {
      value[entry.first + "/" + entry.second] = secret;
    }
  } else if (what == "garage_server_waits") {
    value = host.app.states.get<GarageFile>().server_write_waiting.load();
  } else if (what == "browser") {
    value = Json::array();
    for (const std::string& url : host.platform.opened_urls()) value.push_back(url);
  } else {
    write_line(reply_line(id, "error", json_text(Json("unknown peek: " + what))));
    return;
  }
  write_line(reply_line(id, "ok", json_text(value)));
}

void handle_line(Host& host, const std::string& line) {
  Result<Json> request = parse_json(line);
  if (!request || !request.value().is_object()) {
    write_line(R"({"id":null,"error":"invalid request line"})");
    return;
  }
  const Json& r = request.value();
  Json id = r.contains("id") ? r["id"] : Json();
  if (r.contains("invoke")) return handle_invoke(host, id, r["invoke"]);
  if (r.contains("envelope") && r["envelope"].is_string()) {
    return handle_envelope(host, id, r["envelope"].get<std::string>());
  }
  if (r.contains("asset") && r["asset"].is_string()) {
    return handle_asset(host, id, r["asset"].get<std::string>());
  }
  if (r.contains("shell_script")) {
    std::string script =
        shell_api_script(host.key, "window.__gearloomHostPost") + "\n" + clipboard_api_script();
    return write_line(reply_line(id, "script", json_text(Json(script))));
  }
  if (r.contains("clipboard")) return handle_clipboard(host, id, r["clipboard"]);
  if (r.contains("peek") && r["peek"].is_string()) {
    return handle_peek(host, id, r["peek"].get<std::string>());
  }
  write_line(reply_line(id, "error", json_text(Json("unknown request"))));
}

std::filesystem::path make_temporary_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gearloom-host-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "gearloom-host: cannot make a temporary folder: %s\n",
                 std::strerror(errno));
    std::exit(1);
  }
  return std::filesystem::path(pattern) / kAppIdentifier;
}

bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

// A server base option's value, or none (after saying why) when it is not
// an origin the host accepts.
std::optional<std::string> read_base(std::string_view option, std::string_view value) {
  std::string base(value);
  if (is_server_origin(base, true)) return base;
  std::fprintf(stderr, "gearloom-host: %.*s needs an https origin or http://127.0.0.1:PORT\n",
               static_cast<int>(option.size()), option.data());
  return std::nullopt;
}

// A wait option's milliseconds, or none (after saying why).
std::optional<std::chrono::milliseconds> read_milliseconds(std::string_view value) {
  std::int64_t ms = -1;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (failed == std::errc() && end == value.data() + value.size() && ms >= 0) {
    return std::chrono::milliseconds{ms};
  }
  std::fprintf(stderr, "gearloom-host: a wait needs a whole number of milliseconds\n");
  return std::nullopt;
}

// A clock offset's seconds, or none (after saying why).
std::optional<std::chrono::seconds> read_seconds(std::string_view value) {
  std::int64_t seconds = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  constexpr std::int64_t kMostSeconds = std::int64_t{100} * 366 * 24 * 3600;
  if (failed == std::errc() && end == value.data() + value.size() && seconds >= -kMostSeconds &&
      seconds <= kMostSeconds) {
    return std::chrono::seconds{seconds};
  }
  std::fprintf(stderr, "gearloom-host: a clock offset needs a whole number of seconds\n");
  return std::nullopt;
}

int main(int argc, char** argv) {
  std::filesystem::path data_folder;
  std::optional<std::chrono::seconds> clock_offset;
  std::optional<std::chrono::milliseconds> lock_wait;
  std::optional<std::chrono::milliseconds> server_write_wait;
  ServerSettings server;
  server.allow_loopback_http = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string> base;
    if (arg.starts_with("--data-dir=")) {
      data_folder = std::string(arg.substr(11));
    } else if (arg.starts_with("--accounts-base=")) {
      if (!(base = read_base("--accounts-base", arg.substr(16)))) return 2;
      server.accounts_base = *base;
    } else if (arg.starts_with("--tune-base=")) {
      if (!(base = read_base("--tune-base", arg.substr(12)))) return 2;
      server.tune_base = *base;
    } else if (arg.starts_with("--ca-file=") && arg.size() > 10) {
      server.extra_ca_file = std::string(arg.substr(10));
    } else if (arg.starts_with("--lock-wait-ms=")) {
      if (!(lock_wait = read_milliseconds(arg.substr(15)))) return 2;
    } else if (arg.starts_with("--server-write-wait-ms=")) {
      if (!(server_write_wait = read_milliseconds(arg.substr(23)))) return 2;
    } else if (arg.starts_with("--clock-offset-s=")) {
      if (!(clock_offset = read_seconds(arg.substr(17)))) return 2;
    } else {
      std::fprintf(stderr,
                   "usage: gearloom-host [--data-dir=PATH] [--accounts-base=URL] "
                   "[--tune-base=URL] [--ca-file=PATH] [--lock-wait-ms=N] "
                   "[--server-write-wait-ms=N] [--clock-offset-s=N] < requests\n");
      return 2;
    }
  }
  std::filesystem::path own_folder;
  if (data_folder.empty()) {
    data_folder = make_temporary_folder();
    own_folder = data_folder.parent_path();
  }

  MemoryPlatform platform(data_folder);
  if (clock_offset) platform.offset_clock(*clock_offset);
  ManagedStates states;
  register_managed_states(states);
  WorkerPool pool(16);
  AppHandle app{platform, states, pool};
  app.server = server;
  GarageFile& garage_file = states.get<GarageFile>();
  if (lock_wait) garage_file.lock_wait = *lock_wait;
  if (server_write_wait) garage_file.server_write_wait = *server_write_wait;
  AppContext context = build_app_context(embedded_assets());
  InvokeKey key = make_invoke_key();
  Host host{platform, app, context, key};

  std::thread reader([&platform, &host] {
    std::string line;
    while (read_line(stdin, line)) {
      if (line.empty()) continue;
      platform.post_to_main([&host, line] { handle_line(host, line); });
    }
    platform.post_to_main([&host] {
      host.input_ended = true;
      stop_when_done(host);
    });
  });
  while (platform.run_next_task()) {
  }
  reader.join();
  if (!own_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(own_folder, ignored);
  }
  return 0;
}
