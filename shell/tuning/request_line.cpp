// Decoding one request line, running it and writing the reply line.
#include "shell/tuning/request_line.h"

#include <string_view>
#include <utility>

#include "engine/core/request_json.h"
#include "shell/command/command_args.h"

namespace gearloom {

namespace {

std::string error_line(std::string_view text) {
  std::string out = "{\"error\":";
  append_json_string(out, text);
  out.push_back('}');
  return out;
}

// A written value becomes the line in place: its text is large, and the
// writer reserved room for the few bytes around it.
std::string ok_line(EngineReply& reply) {
  constexpr std::string_view kOpen = "{\"ok\":";
  if (!reply.written.empty()) {
    std::string out = std::move(reply.written);
    out.insert(0, kOpen);
    out.push_back('}');
    return out;
  }
  std::string out(kOpen);
  append_json(out, reply.value);
  out.push_back('}');
  return out;
}

// {"cmd", "args": {..., "filters": {...}}}: a record inside the arguments
// (depth 3) that names a field twice is kept as invalid. A line nesting
// deeper than kMaxJsonDepth (the arguments one level less) is refused with
// "invalid request: JSON nests deeper than 256 levels".
constexpr std::size_t kMarkDuplicatesFrom = 3;

std::string answer_request(Engine& engine, Result<Json> request, const OperationRunner& run) {
  if (!request) return error_line("invalid request: " + request.error());
  if (!request.value().is_object()) {
    return error_line("invalid request: expected an object with \"cmd\" and \"args\"");
  }
  Result<std::string> cmd = read_command_text(request.value(), "engine", "cmd");
  if (!cmd) return error_line(cmd.error());
  Result<Json> args = take_command_value(request.value(), "engine", "args");
  if (!args) return error_line(args.error());

  EngineReply reply = run_engine_command_locked(engine, cmd.value(), args.value(), run);
  if (reply.kind == EngineReply::Kind::value) return ok_line(reply);
  return error_line(reply.error);
}

}  // namespace

std::string answer_request_line(Engine& engine, std::string_view line, const OperationRunner& run) {
  return answer_request(engine, read_request_json(line, kMarkDuplicatesFrom), run);
}

std::string answer_request_line(Engine& engine, std::string& line, const OperationRunner& run) {
  return answer_request(engine, read_request_json(line, kMarkDuplicatesFrom), run);
}

}  // namespace gearloom
