// The tune-session builder: the engine state as one TuneSession document for
// the explanation service (the tables the rider's analyses touched, every
// pending or accepted change with its evidence, the flagged cells, the logs,
// filters and limits, a summary, the bike and profile). It only reads the
// state: it changes nothing, names no log and carries no Garage record.
//
// Cost: linear in the approval sets' changes, plus one sort of them when a
// budget cuts; the inputs (a filter pass over each log) are computed once per
// operation and shared by all of its builds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/core/result.h"
#include "engine/ops/state.h"
#include "engine/session/tune_session.h"

namespace gearloom {

struct TuneSessionArgs {
  std::string created_at;  // copied unchanged; the validator checks it
  std::string session_id;
  std::optional<std::string> table_slot;  // explain this slot only
  std::optional<std::size_t> budget;      // at most this many changes
};

// The inputs member, filled by the first build that gets that far and reused
// by the later builds of the same operation.
using TuneInputsOnce = std::optional<Inputs>;

// Errors: "Nothing to explain yet: run an analysis first", "No table pasted
// for {}" (the first slot in scope without a table), "More than 24 tables;
// explain one table at a time".
Result<TuneSession> build_tune_session(const EngineState& state, const TuneSessionArgs& args,
                                       TuneInputsOnce& inputs);
Result<TuneSession> build_tune_session(const EngineState& state, const TuneSessionArgs& args);

// The number of changes build_tune_session would hold, or its error, without
// writing the document out.
Result<std::size_t> count_tune_changes(const EngineState& state, const TuneSessionArgs& args);

}  // namespace gearloom
