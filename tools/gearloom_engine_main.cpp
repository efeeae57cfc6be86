// gearloom-engine: test and benchmark tooling. Reads one request per line on
// standard input, {"cmd": NAME, "args": VALUE}, runs each on one engine state
// exactly as the shell's `engine` command does, and writes one reply line per
// request: {"ok": VALUE} or {"error": TEXT}.
//
//   --fail-op=NAME   make operation NAME abort, to exercise the failure guard
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/platform/huge_page_malloc.h"
#include "shell/tuning/request_line.h"

namespace {

using gearloom::Engine;
using gearloom::EngineReply;
using gearloom::EngineState;
using gearloom::Json;

bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  char buffer[1 << 16];
  bool any = false;
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    any = true;
    std::size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
      line.append(buffer, n - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(buffer, n);
  }
  return any;
}

void write_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gearloom::restart_with_huge_page_malloc(argv);
  std::string fail_op;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--fail-op=")) {
      fail_op = std::string(arg.substr(10));
    } else {
      std::fprintf(stderr, "usage: gearloom-engine [--fail-op=NAME] < requests\n");
      return 2;
    }
  }

  Engine engine;
  try {
    engine.state = gearloom::make_engine_state();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  gearloom::OperationRunner run = [&](EngineState& state, std::string_view name,
                                      const Json& args) -> EngineReply {
    if (!fail_op.empty() && name == fail_op) throw std::logic_error("injected failure");
    return gearloom::run_engine_op(state, name, args);
  };

  std::string line;
  while (read_line(stdin, line)) write_line(gearloom::answer_request_line(engine, line, run));
  return 0;
}
