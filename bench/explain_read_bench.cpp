// Reading the explanation request back in the shell and writing it again,
// on the largest request the engine lets through (its compact form just
// under 98,304 bytes: 24 tables, 200 flags, 12 logs and as many changes as
// fit), printed beside the reference of the same run: one parse of the same
// text with the engine's request reader. The read-back takes its own copy
// of the parsed value each time (the command moves the engine's answer in),
// so the figure holds a copy, the reading and the writing.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/request_json.h"
#include "engine/explain/explain_request_build.h"
#include "engine/session/explain_request_write.h"
#include "shell/explain_request_read.h"

namespace gearloom {
namespace {

AxisOut bench_axis(std::string name, Unit unit, int count, double step) {
  AxisOut out{std::move(name), unit, {}};
  for (int i = 0; i < count; ++i) out.breakpoints.push_back(step * (i + 1) + 0.123456789);
  return out;
}

ExplainRequest request_with(int changes) {
  ExplainRequest r;
  TuneSession& s = r.session;
  s.schema = std::string(kTuneSessionSchemaV1);
  s.session_id = "gl_20250307090501";
  s.created_at = "2025-03-07T09:05:01Z";
  s.app = AppInfo{"gearloom", "0.1.3", "engine-0.1.3"};
  s.bike = Bike{"SC82", "CBR1000RR-R", 2021, "38770-MKR-D21", ProfileRef{"sc82", "0.2.2"},
                "3.2",  std::nullopt};
  s.sensor = Sensor{"ZT-3", 1, "all_cylinders"};
  for (int t = 0; t < 24; ++t) {
    s.tables.push_back(TableRef{"fuel_iap_g" + std::to_string(t), "fuel_iap",
                                "Fuel IAP, table " + std::to_string(t), Unit::pct, 1, std::nullopt,
                                bench_axis("rpm", Unit::rpm, 20, 650.0),
                                bench_axis("iap", Unit::kpa, 16, 6.25)});
  }
  for (int i = 0; i < changes; ++i) {
    const double before = 40.0 + i % 17 + 0.0625;
    const double after = before * 1.0375;
    s.changes.push_back(ChangeOut{"fuel-" + std::to_string(i), s.tables[i % 24].id, i % 20, i % 16,
                                  before, after, after - before, 3.75, "fuel_from_logs", 120 + i,
                                  13.61, 13.1, 3.89, LimitOut{"max_pct_per_pass", 8.0, Unit::pct},
                                  std::nullopt, std::nullopt});
  }
  for (int i = 0; i < 200; ++i) {
    s.flags.push_back(FlagOut{"etv-" + std::to_string(i), "low_samples", s.tables[i % 24].id,
                              i % 20, i % 16, 41.5, Unit::pct, 40.0, 43.0, std::nullopt, true,
                              std::nullopt});
  }
  for (int l = 0; l < 12; ++l) {
    LogMeta log{"log-" + std::to_string(l), "wrt_csv", 3600.0, 20.0, 60000, 72000, {}};
    for (int c = 0; c < 8; ++c) log.channels.push_back({"Channel " + std::to_string(c), Unit::raw});
    s.inputs.logs.push_back(std::move(log));
  }
  s.inputs.filters = FiltersOut{60.0, 10.0, 18.0, 80.0, true, true, true, false};
  s.inputs.limits = LimitsOut{8.0, 20, 90.0, 2.0, true, std::nullopt, std::nullopt};
  s.summary = Summary{changes, 200, 24, std::nullopt};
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
