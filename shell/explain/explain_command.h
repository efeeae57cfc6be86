// The body of `halvex_explain`: the engine builds the explanation request
// under the `Engine` lock (held only for the argument object, the time zone
// included, and the operation), the shell reads it back into its typed
// record, gets the tuning service's token, posts the request and posts it
// once more when the service asks for a retry. Every reply of the service,
// and a service out of reach, is an outcome; an engine refusal, a request
// that does not read back, a missing sign-in and a failed token are the
// command's error text. Nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

// The page's arguments; none for a missing key or null.
struct ExplainArgs {
  std::optional<std::string> question;
  std::optional<Json> focus;
  std::optional<std::string> crew_chief;
  std::optional<std::string> table_slot;
};

// "gl_" and the digits of a time stamp such as 2025-03-07T09:05:01Z:
// gl_20250307090501.
std::string explain_session_id(std::string_view created_at);

// {"outcome": {...}} or the error text. `run` stands for run_engine_op (the
// tests give a canned answer); an operation that throws goes on unwinding
// (the `Engine` lock is released on the way).
Result<Json> request_explanation(AppHandle& app, ExplainArgs args,
                                 const OperationRunner& run = run_engine_op);

// The task of `halvex_explain` on the network pool: reads "question",
// "focus" (any value), "crewChief" and "tableSlot", then runs
// request_explanation.
CommandReply command_halvex_explain(AppHandle& app, Json args);

}  // namespace gearloom
