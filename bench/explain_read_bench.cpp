// Reading the explanation request back in the shell and writing it again,
// on the largest request the engine lets through (its compact form just
// under 98,304 bytes: 24 tables, 200 flags, 12 logs and as many changes as
// fit), printed beside the reference of the same run: one parse of the same
// text with the engine's request reader. The read-back takes its own copy
// of the parsed value each time (the command moves the engine's answer in),
// so the figure holds a copy, the reading and the writing.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/explain_session.h"
#include "engine/core/request_json.h"
#include "engine/explain/explain_request_build.h"
#include "engine/session/explain_request_write.h"
#include "shell/explain/explain_request_read.h"

namespace gearloom {
namespace {

ExplainRequest request_with(int changes) {
  ExplainRequest r;
  r.session = bench::limit_session({.changes = changes,
                                    .channels_per_log = 8,
                                    .breakpoint_fraction = 0.123456789,
                                    .value_fraction = 0.0625});
  r.question = "Why did the fuel go up at 6000 rpm?";
  r.crew_chief = "Doc";
  r.tz = "Europe/Berlin";
  return r;
}

// The engine's answer, as text, of the largest request that fits.
const std::string& largest_answer() {
  static const std::string text = [] {
    int changes = 400;
    while (changes > 0 && encode_explain_request(request_with(changes)).size() > kMaxRequestBytes) {
      --changes;
    }
    return write_json(finish_explain_request(request_with(changes)));
  }();
  return text;
}

void BM_ExplainRequestParseReference(benchmark::State& state) {
  const std::string& text = largest_answer();
  for (auto _ : state) {
    Result<Json> value = read_request_json(std::string_view(text), 3);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_ExplainRequestParseReference)->Unit(benchmark::kMicrosecond);

void BM_ExplainRequestReadBackAndWrite(benchmark::State& state) {
  const std::string& text = largest_answer();
  const Json value = read_request_json(std::string_view(text), 3).value();
  std::size_t written = 0;
  for (auto _ : state) {
    Result<ExplainRequest> request = read_explain_request(Json(value));
    if (!request) state.SkipWithError(request.error().c_str());
    std::string body = write_json(write_explain_request(request.value()));
    written = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  if (written != text.size()) state.SkipWithError("the written request differs in length");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExplainRequestReadBackAndWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gearloom
