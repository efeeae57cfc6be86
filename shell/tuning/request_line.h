// One line of the engine tool's protocol: a request {"cmd": NAME, "args":
// VALUE} in, one reply line {"ok": VALUE} or {"error": TEXT} out (without
// the line feed). Runs the request exactly as the `engine` command does.
#pragma once

#include <string>
#include <string_view>

#include "shell/tuning/engine_command.h"

namespace gearloom {

std::string answer_request_line(Engine& engine, std::string_view line,
                                const OperationRunner& run = run_engine_op);

// The same for a line the reader may pad in place (its content unchanged),
// which spares a long line's copy.
std::string answer_request_line(Engine& engine, std::string& line,
                                const OperationRunner& run = run_engine_op);

}  // namespace gearloom
