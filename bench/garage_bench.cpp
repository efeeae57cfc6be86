// The Garage under a large server reply: "garage.remote_ingest" of 200 and
// 2,000 bikes of about 4 KB each (members of other apps and unknown ones
// included) with one pending field edit per bike, answered with the Garage
// list, then the merged list again ("garage.remote_list") and one
// "garage.pick", through the real operation path; beside the reference, one
// parse of the same request text with the engine's request reader. Aim:
// ingest with its list and the list again within 4x the parse and linear in
// the bikes; a pick under a millisecond. A reply of 100,000 small bikes
// and one of 50 MB are taken in once, to show that they answer rather than
// stall.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/request_json.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

// One server bike of about 4 KB: the shared record's own members, the loom
// and Ravolt extensions (a dyno sheet of 100 points), another app's
// namespace and members no app of ours knows.
std::string bike_text(int index) {
  const std::string id = "bike-" + std::to_string(index);
  std::string text = R"({"id":")" + id + R"(","name":"Bike )" + std::to_string(index) +
                     R"(","make":"Honda","model":"CBR1000RR-R SP","year":2022,"primary":1.625,)"
                     R"("gears":[2.6,2.1,1.8,1.55,1.36,1.22],"front":16,"rear":42,)"
                     R"("tire":[200,55,17],"redline":14500,"updatedAt":1700000000000,)"
                     R"("paint":"tricolour","notes":"kept on the stand over winter",)"
                     R"("ext":{"loom":{"v":1,"octane":95,"tireCircMm":1990},)"
                     R"("dovar":{"fuel":{"octane":98,"brand":"house"}},"ravolt":{)"
                     R"("notes":"fork revalved","engine":{"boreMm":81,"strokeMm":48.5,)"
                     R"("compression":13.2},"dyno":{"points":[)";
  for (int p = 0; p < 100; ++p) {
    if (p > 0) text += ',';
    text += R"({"rpm":)" + std::to_string(4000 + 150 * p) + R"(,"hp":)" + std::to_string(60 + p) +
            R"(.5,"tq":)" + std::to_string(70 - p / 2) + R"(.25})";
  }
  text += "]}}}}";
  return text;
}

// A small bike: an id and a few figures.
std::string small_bike_text(int index) {
  return R"({"id":"b)" + std::to_string(index) +
         R"(","make":"Suzuki","model":"GSX-R1000","primary":1.5,"gears":[2.6,1.9]})";
}

std::string ingest_request(int bikes, std::string (*bike)(int)) {
  std::string text =
      R"({"cmd":"garage.remote_ingest","args":{"garage":{"schema":"corvantis-garage-v1",)"
      R"("active":"bike-0","bikes":[)";
  for (int i = 0; i < bikes; ++i) {
    if (i > 0) text += ',';
    text += bike(i);
  }
  return text + "]}}}";
}

const std::string& request_of(int bikes) {
  static const std::string small = ingest_request(200, bike_text);
  static const std::string large = ingest_request(2000, bike_text);
  return bikes == 200 ? small : large;
}

Json args_of(const std::string& request) {
  std::string text = request;
  Result<Json> parsed = read_request_json(text, 3);
  if (!parsed) return nullptr;
  return std::move(parsed.value()["args"]);
}

// A state with one pending name edit for every bike of the reply.
EngineState state_with_edits(int bikes) {
  EngineState state = make_engine_state();
  for (int i = 0; i < bikes; ++i) {
    state.garage.pending["bike-" + std::to_string(i)] = {{"bike", "name", "Edited"}};
  }
  return state;
}

void expect_value(benchmark::State& bench, const EngineReply& reply) {
  if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
}

void BM_GarageRequestParse(benchmark::State& bench) {
  std::string text = request_of(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    Result<Json> request = read_request_json(text, 3);
    if (!request) bench.SkipWithError(request.error().c_str());
    benchmark::DoNotOptimize(request);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_GarageRequestParse)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GarageIngestAndList(benchmark::State& bench) {
  const int bikes = static_cast<int>(bench.range(0));
  const Json args = args_of(request_of(bikes));
  EngineState state = state_with_edits(bikes);
  for (auto _ : bench) {
    EngineReply ingested = run_engine_op(state, "garage.remote_ingest", args);
    expect_value(bench, ingested);
    EngineReply listed = run_engine_op(state, "garage.remote_list", Json::object());
    expect_value(bench, listed);
    benchmark::DoNotOptimize(ingested);
    benchmark::DoNotOptimize(listed);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * request_of(bikes).size()));
}
BENCHMARK(BM_GarageIngestAndList)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GaragePick(benchmark::State& bench) {
  const int bikes = static_cast<int>(bench.range(0));
  EngineState state = state_with_edits(bikes);
  expect_value(bench, run_engine_op(state, "garage.remote_ingest", args_of(request_of(bikes))));
  const Json pick = {{"id", "bike-" + std::to_string(bikes - 1)}};
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, "garage.pick", pick);
    expect_value(bench, reply);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GaragePick)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Arg 0: 100,000 small bikes (about 9 MB); arg 1: 12,500 bikes of about
// 4 KB (about 50 MB).
const std::string& huge_request(std::int64_t which) {
  static const std::string small = ingest_request(100'000, small_bike_text);
  static const std::string large = ingest_request(12'500, bike_text);
  return which == 0 ? small : large;
}

// The reference: the request parse once.
void BM_GarageHugeReplyParse(benchmark::State& bench) {
  std::string text = huge_request(bench.range(0));
  for (auto _ : bench) {
    Result<Json> request = read_request_json(text, 3);
    if (!request) return bench.SkipWithError(request.error().c_str());
    benchmark::DoNotOptimize(request);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_GarageHugeReplyParse)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ingest with its list once, into a fresh state.
void BM_GarageHugeReplyIngest(benchmark::State& bench) {
  const Json args = args_of(huge_request(bench.range(0)));
  for (auto _ : bench) {
    EngineState state = make_engine_state();
    expect_value(bench, run_engine_op(state, "garage.remote_ingest", args));
    bench.PauseTiming();  // the state's end is not the ingest's
    state = EngineState{};
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_GarageHugeReplyIngest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
