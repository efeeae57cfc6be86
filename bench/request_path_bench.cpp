// A one-hour ride sent as one "log.import" request line, request text in and
// reply text out as gearloom-engine answers it, each format beside the
// operation alone on the same arguments; the request parse (of an import,
// and of a knock import whose log holds negative values) beside a memchr
// pass over the same bytes; and the engine tool's peak memory on the CSV
// request, read from the child process while it waits for its next line.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/log_fixtures.h"
#include "engine/core/base64.h"
#include "engine/core/request_json.h"
#include "shell/tuning/request_line.h"

namespace gearloom::bench {
namespace {

// {"cmd":"log.import","args":{"name":NAME,KEY:CONTENT}}
std::string import_request(std::string_view name, std::string_view key, std::string_view content) {
  std::string line = R"({"cmd":"log.import","args":{"name":)";
  append_json_string(line, name);
  line.push_back(',');
  append_json_string(line, key);
  line.push_back(':');
  append_json_string(line, content);
  line += "}}";
  return line;
}

const std::string& csv_request() {
  static const std::string line = import_request("ride.csv", "text", ride_csv());
  return line;
}

const std::string& xml_request() {
  static const std::string line = import_request("ride.xml", "text", ride_xml());
  return line;
}

const std::string& wrl_request() {
  static const std::string line = import_request("ride.wrl", "b64", encode_base64(ride_wrl()));
  return line;
}

void answer_lines(benchmark::State& bench, const std::string& line) {
  Engine engine;
  engine.state = make_engine_state();
  std::string text = line;  // the engine tool's line, which the reader may pad
  for (auto _ : bench) {
    engine.state.logs.clear();
    std::string reply = answer_request_line(engine, text);
    if (!reply.starts_with(R"({"ok":)")) bench.SkipWithError(reply.substr(0, 200).c_str());
    benchmark::DoNotOptimize(reply);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * line.size()));
}

// The reference: the operation alone, on the arguments already read.
void run_operation(benchmark::State& bench, const std::string& line) {
  Result<Json> request = read_request_json(line, 3);
  if (!request) return bench.SkipWithError(request.error().c_str());
  const Json& args = request.value()["args"];
  EngineState state = make_engine_state();
  for (auto _ : bench) {
    state.logs.clear();
    EngineReply reply = run_engine_op(state, "log.import", args);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    std::string text = write_json(reply.value);
    benchmark::DoNotOptimize(text);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * line.size()));
}

void BM_RequestCsvRide(benchmark::State& bench) { answer_lines(bench, csv_request()); }
void BM_RequestCsvRide_OperationAlone(benchmark::State& bench) {
  run_operation(bench, csv_request());
}
void BM_RequestXmlRide(benchmark::State& bench) { answer_lines(bench, xml_request()); }
void BM_RequestXmlRide_OperationAlone(benchmark::State& bench) {
  run_operation(bench, xml_request());
}
void BM_RequestWrlRide(benchmark::State& bench) { answer_lines(bench, wrl_request()); }
void BM_RequestWrlRide_OperationAlone(benchmark::State& bench) {
  run_operation(bench, wrl_request());
}

void BM_RequestJsonParseCsvRide(benchmark::State& bench) {
  const std::string& line = csv_request();
  std::string text = line;  // the engine tool's line, which the reader may pad
  for (auto _ : bench) {
    Result<Json> request = read_request_json(text, 3);
    if (!request) bench.SkipWithError(request.error().c_str());
    benchmark::DoNotOptimize(request);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * line.size()));
}

// A knock import's request: `log_index` 0 beside a rider's export whose
// values below one are negative ("-0.26"), read once like any other.
void BM_RequestJsonParseKnockExportRide(benchmark::State& bench) {
  std::string line = R"({"cmd":"knock.import","args":{"log_index":0,"name":"knock.csv","text":)";
  append_json_string(line, export_ride_csv());
  line += "}}";
  for (auto _ : bench) {
    Result<Json> request = read_request_json(line, 3);
    if (!request) bench.SkipWithError(request.error().c_str());
    benchmark::DoNotOptimize(request);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * line.size()));
}

// The bandwidth reference: memchr over the same bytes for every quote.
void BM_RequestJsonParseCsvRide_MemchrPass(benchmark::State& bench) {
  const std::string& line = csv_request();
  for (auto _ : bench) {
    std::size_t quotes = 0;
    for (const char *at = line.data(), *end = at + line.size();; ++quotes) {
      const void* found = std::memchr(at, '"', static_cast<std::size_t>(end - at));
      if (found == nullptr) break;
      at = static_cast<const char*>(found) + 1;
    }
    benchmark::DoNotOptimize(quotes);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * line.size()));
}

// The peak resident size of process `pid` since it last started a program,
// in bytes (VmHWM), or 0.
std::size_t peak_resident(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return 0;
  std::size_t kilobytes = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    const std::string_view text(line);
    if (!text.starts_with("VmHWM:")) continue;
    const char* digits = line + 6;
    while (*digits == ' ' || *digits == '\t') ++digits;
    std::from_chars(digits, line + text.size(), kilobytes);
  }
  std::fclose(status);
  return kilobytes * 1024;
}

// Runs the engine tool on one request line; answers its peak resident size
// in bytes (0 when it could not run). The peak is read while the tool waits
// for its next line: getrusage's ru_maxrss of a forked child would also
// count this benchmark's own memory, which Linux carries across exec.
std::size_t engine_tool_peak(const std::string& line) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl(GEARLOOM_ENGINE_TOOL, GEARLOOM_ENGINE_TOOL, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = write(to_child[1], line.data() + sent, line.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  (void)!write(to_child[1], "\n", 1);
  std::string reply;
  char buffer[1 << 16];
  while (!reply.ends_with('\n')) {
    const ssize_t n = read(from_child[0], buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t peak = peak_resident(child);
  close(to_child[1]);
  close(from_child[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !reply.starts_with(R"({"ok":)")) return 0;
  return peak;
}

// The whole engine tool process on the CSV request; counters in MB: its
// peak, the stored columns (time and 40 channels), the request text, and
// the peak over the last two together (the aim: at most 2).
void BM_EngineToolPeakMemoryCsvRide(benchmark::State& bench) {
  const std::string& line = csv_request();
  std::size_t peak = 0;
  for (auto _ : bench) peak = engine_tool_peak(line);
  if (peak == 0) return bench.SkipWithError("the engine tool did not answer");
  const double stored = static_cast<double>((kRideChannels + 1) * kRideRows * sizeof(double));
  const double request = static_cast<double>(line.size());
  bench.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  bench.counters["columns_MB"] = stored / 1e6;
  bench.counters["request_MB"] = request / 1e6;
  bench.counters["peak_over_both"] = static_cast<double>(peak) / (stored + request);
}

BENCHMARK(BM_RequestCsvRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestCsvRide_OperationAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestXmlRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestXmlRide_OperationAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestWrlRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestWrlRide_OperationAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestJsonParseCsvRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestJsonParseKnockExportRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestJsonParseCsvRide_MemchrPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineToolPeakMemoryCsvRide)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace gearloom::bench
