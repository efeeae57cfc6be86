// The explanation request builder on a document at the validator's limits
// (24 tables, 400 changes, 200 flags, 12 logs), printed beside one compact
// write of the same document: the builder checks the rules, writes the value
// form for its member check and writes the compact form for its size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/explain_session.h"
#include "engine/explain/explain_request_build.h"
#include "engine/session/tune_session_encode.h"

namespace gearloom {
namespace {

// The document with its first `changes` changes.
TuneSession session_with(std::int64_t changes) {
  return bench::limit_session({.changes = static_cast<int>(changes), .channels_per_log = 24});
}

// One pass of the builder: every check runs, the size check last. With 400
// changes the request is too large (the first pass of a retry); with 100 it
// is built.
void BM_BuildExplainRequest(benchmark::State& state) {
  const TuneSession session = session_with(state.range(0));
  std::string outcome;
  for (auto _ : state) {
    ExplainBuild built = build_explain_request(session, "why?", std::nullopt, "Doc", "Europe/Rome");
    const auto* refusal = std::get_if<LocalRefusal>(&built);
    outcome = refusal ? write_json(refusal->value) : "built";
    benchmark::DoNotOptimize(built);
  }
  state.SetLabel(outcome);
}
BENCHMARK(BM_BuildExplainRequest)->Arg(400)->Arg(100)->Unit(benchmark::kMicrosecond);

// Reference: the same document written once in compact form.
void BM_EncodeTuneSessionReference(benchmark::State& state) {
  const TuneSession session = session_with(state.range(0));
  for (auto _ : state) {
    std::string text = encode_tune_session_text(session);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_EncodeTuneSessionReference)->Arg(400)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gearloom
