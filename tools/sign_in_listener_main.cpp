// gearloom-sign-in-listener: test tooling, never shipped. The loopback
// listener of a browser sign-in alone, so that a real browser can be pointed
// at its relay and result pages:
//
//   gearloom-sign-in-listener PATH STATE
//
// binds 127.0.0.1 on a port the system picks, prints {"port":N}, waits for
// the redirect of PATH with STATE, and prints {"params":{...}} or
// {"error":"cancelled"|"timeout"}. The end of standard input cancels.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/core/json.h"
#include "net/loopback_listener.h"

namespace {

void write_line(const gearloom::Json& value) {
  const std::string text = gearloom::write_json(value);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gearloom;
  if (argc != 3) {
    std::fputs("usage: gearloom-sign-in-listener PATH STATE\n", stderr);
    return 2;
  }
  Result<LoopbackListener> listener = bind_loopback({0}, argv[1]);
  if (!listener) {
    write_line(Json{{"error", listener.error()}});
    return 1;
  }
  write_line(Json{{"port", listener.value().port()}});

  std::atomic<bool> cancel{false};
  std::thread stdin_watch([&cancel] {
    while (std::fgetc(stdin) != EOF) {
    }
    cancel = true;
  });
  stdin_watch.detach();  // the process ends with the wait

  Result<QueryParams> params = wait_for_sign_in_redirect(listener.value(), argv[2], cancel);
  if (!params) {
    write_line(Json{{"error", params.error()}});
    return 0;
  }
  Json members = Json::object();
  for (const auto& [name, value] : params.value()) members[name] = value;
  write_line(Json{{"params", members}});
  return 0;
}
