// The explanation request builder on a document at the validator's limits
// (24 tables, 400 changes, 200 flags, 12 logs), printed beside one compact
// write of the same document: the builder checks the rules, writes the value
// form for its member check and writes the compact form for its size.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/explain/explain_request_build.h"
#include "engine/session/tune_session_encode.h"

namespace gearloom {
namespace {

AxisOut axis(std::string name, Unit unit, int count, double step) {
  AxisOut out{std::move(name), unit, {}};
  for (int i = 0; i < count; ++i) out.breakpoints.push_back(step * (i + 1));
  return out;
}

TuneSession full_session() {
  TuneSession s;
  s.schema = std::string(kTuneSessionSchemaV1);
  s.session_id = "s-20240101T000000Z";
  s.created_at = "2024-01-01T00:00:00Z";
  s.app = AppInfo{"gearloom", "0.1.3", "engine-0.1.3"};
  s.bike = Bike{"SC82", "CBR1000RR-R", 2021, "38770-MKR-D21", ProfileRef{"sc82", "0.2.2"},
                "3.2",  std::nullopt};
  s.sensor = Sensor{"ZT-3", 1, "all_cylinders"};
  for (int t = 0; t < 24; ++t) {
    s.tables.push_back(TableRef{"fuel_iap_g" + std::to_string(t), "fuel_iap",
                                "Fuel IAP, table " + std::to_string(t), Unit::pct, 1, std::nullopt,
                                axis("rpm", Unit::rpm, 20, 650.0),
                                axis("iap", Unit::kpa, 16, 6.25)});
  }
  for (int i = 0; i < 400; ++i) {
    const double before = 40.0 + i % 17;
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
    for (int c = 0; c < 24; ++c)
      log.channels.push_back({"Channel " + std::to_string(c), Unit::raw});
    s.inputs.logs.push_back(std::move(log));
  }
  s.inputs.filters = FiltersOut{60.0, 10.0, 18.0, 80.0, true, true, true, false};
  s.inputs.limits = LimitsOut{8.0, 20, 90.0, 2.0, true, std::nullopt, std::nullopt};
  s.summary = Summary{400, 200, 24, std::nullopt};
  return s;
}

// The document with its first `changes` changes.
TuneSession session_with(std::int64_t changes) {
  TuneSession session = full_session();
  session.changes.resize(static_cast<std::size_t>(changes));
  session.summary.cells_changed = changes;
  return session;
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
