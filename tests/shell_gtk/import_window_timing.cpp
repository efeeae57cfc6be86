// Benchmark: importing a one-hour ride log in the program's real window (the
// web view, its file chooser, its scheme and its command channel), run by
// hand under a virtual display and read by eye:
//
//   tests/shell_gtk/run_import_window_timing.sh build [runs]
//
// A one-hour CSV (180,000 rows at 50 Hz, 30 channels, about 48 MB) is written
// to the run's home folder. Each run empties the engine's logs, clicks the
// Logs screen's file input, answers WebKit's file chooser with that file and
// times, inside the page, from the input's change event to the drawn result
// (the script import_window_timing.js), with the page's longest stall (a
// 10 ms interval timer in the page) and the window's longest main-loop stall
// (a 10 ms GLib timer here, in the window's process). Beside each run, the
// same "log.import" request goes through gearloom-engine alone, timed from
// the request line's first byte to its reply line. Prints every run, then the
// median and range of each figure against the aims.
#include <gtk/gtk.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/log_fixtures.h"
#include "engine/core/json.h"
#include "shell/gtk/dmabuf_workaround.h"
#include "shell/gtk/front.h"
#include "tests/shell_gtk/page_script.h"

namespace gearloom {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWholeAimMs = 700;
constexpr double kEngineRatioAim = 2;
constexpr double kMainLoopStallAimMs = 100;
constexpr double kReadingAimMs = 100;
constexpr const char* kRideName = "ride-1h.csv";

[[noreturn]] void stop(const std::string& why) {
  std::fputs(("import timing: " + why + "\n").c_str(), stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) stop("cannot read " + path);
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fclose(file) != 0) {
    stop("cannot write " + path);
  }
}

std::string number_text(double value) {
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : "?";
}

double milliseconds(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// ---- The window's main loop ----------------------------------------------------

// The longest gap between ticks of a 10 ms timer on the window's main loop
// while `on`.
struct LoopWatch {
  bool on = false;
  Clock::time_point last;
  double longest_ms = 0;

  void start() {
    on = true;
    last = Clock::now();
    longest_ms = 0;
  }
  double finish() {
    tick();
    on = false;
    return longest_ms;
  }
  void tick() {
    const Clock::time_point now = Clock::now();
    if (on) longest_ms = std::max(longest_ms, milliseconds(now - last));
    last = now;
  }
};

gboolean tick_loop_watch(gpointer data) {
  static_cast<LoopWatch*>(data)->tick();
  return G_SOURCE_CONTINUE;
}

// WebKit's file chooser answered with the ride, as a rider would pick it.
gboolean choose_ride(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  const char* files[] = {static_cast<const std::string*>(data)->c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  return TRUE;
}

// ---- The engine tool -------------------------------------------------------------

// gearloom-engine as a child process, one request line at a time.
class EngineTool {
 public:
  explicit EngineTool(const char* program) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) stop("no pipe for the engine tool");
    child_ = fork();
    if (child_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~EngineTool() {
    close(in_);
    close(out_);
    waitpid(child_, nullptr, 0);
  }
  EngineTool(const EngineTool&) = delete;
  EngineTool& operator=(const EngineTool&) = delete;

  // Sends one line; answers the reply line.
  std::string ask(const std::string& line) {
    for (std::size_t sent = 0; sent < line.size();) {
      const ssize_t n = write(in_, line.data() + sent, line.size() - sent);
      if (n <= 0) stop("the engine tool took no request");
      sent += static_cast<std::size_t>(n);
    }
    if (write(in_, "\n", 1) != 1) stop("the engine tool took no request");
    std::string reply;
    char buffer[1 << 16];
    while (!reply.ends_with('\n')) {
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) stop("the engine tool did not answer");
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
  }

 private:
  pid_t child_ = -1;
  int in_ = -1;
  int out_ = -1;
};

std::string import_request(const std::string& text) {
  std::string line = R"({"cmd":"log.import","args":{"name":)";
  append_json_string(line, kRideName);
  line += R"(,"text":)";
  append_json_string(line, text);
  line += "}}";
  return line;
}

double time_engine_alone(EngineTool& tool, const std::string& request) {
  const Clock::time_point start = Clock::now();
  const std::string reply = tool.ask(request);
  const double ms = milliseconds(Clock::now() - start);
  if (!reply.starts_with(R"({"ok":)")) stop("the engine tool refused the ride: " + reply);
  tool.ask(R"({"cmd":"log.clear","args":{}})");
  return ms;
}

// ---- The figures -------------------------------------------------------------------

struct Run {
  double whole = 0;
  double reading = 0;
  double round_trip = 0;
  double drawing = 0;
  double page_stall = 0;
  double loop_stall = 0;
  double engine_alone = 0;
};

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

Spread spread_of(const std::vector<Run>& runs, double Run::*figure) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.*figure);
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

std::string spread_text(const Spread& s) {
  return "median " + number_text(s.median) + " ms, range " + number_text(s.low) + "-" +
         number_text(s.high) + " ms";
}

std::string verdict(bool met) { return met ? "met" : "missed"; }

void print_run(std::size_t index, const Run& run) {
  print_line("run " + std::to_string(index) + ": import " + number_text(run.whole) +
             " ms (reading " + number_text(run.reading) + ", engine round trip " +
             number_text(run.round_trip) + ", drawing " + number_text(run.drawing) +
             ") | page stall " + number_text(run.page_stall) + " ms | main-loop stall " +
             number_text(run.loop_stall) + " ms | gearloom-engine alone " +
             number_text(run.engine_alone) + " ms");
}

void print_summary(const std::vector<Run>& runs) {
  const Spread whole = spread_of(runs, &Run::whole);
  const Spread alone = spread_of(runs, &Run::engine_alone);
  const Spread reading = spread_of(runs, &Run::reading);
  const Spread loop = spread_of(runs, &Run::loop_stall);
  const double ratio = whole.median / alone.median;
  print_line("Whole import: " + spread_text(whole) + " (aim " + number_text(kWholeAimMs) +
             " ms: " + verdict(whole.median <= kWholeAimMs) + ")");
  print_line("gearloom-engine alone: " + spread_text(alone) + "; the import takes " +
             number_text(ratio) + "x that (aim " + number_text(kEngineRatioAim) +
             "x: " + verdict(ratio <= kEngineRatioAim) + ")");
  print_line("Reading step: " + spread_text(reading) + " (aim " + number_text(kReadingAimMs) +
             " ms: " + verdict(reading.median <= kReadingAimMs) + ")");
  print_line("Engine round trip: " + spread_text(spread_of(runs, &Run::round_trip)));
  print_line("Drawing: " + spread_text(spread_of(runs, &Run::drawing)));
  print_line("Page stall: " + spread_text(spread_of(runs, &Run::page_stall)));
  print_line("Main-loop stall: " + spread_text(loop) + " (aim: never over " +
             number_text(kMainLoopStallAimMs) +
             " ms: " + verdict(loop.high <= kMainLoopStallAimMs) + ")");
}

// ---- The runs ------------------------------------------------------------------------

Json run_step(WebKitWebView* view, const std::string& script, const char* step) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "step", g_variant_new_string(step));
  Result<std::string> answer = run_page_script(
      view, script.c_str(), g_variant_builder_end(&arguments), std::chrono::minutes(2));
  if (!answer) stop(std::string("the page's ") + step + " step " + answer.error());
  if (std::string(step) != "import") return Json();
  Result<Json> figures = parse_json(answer.value());
  if (!figures) stop("the page answered no JSON: " + figures.error());
  return std::move(figures).value();
}

Run time_window_import(WebKitWebView* view, const std::string& script, LoopWatch& loop) {
  run_step(view, script, "prepare");
  loop.start();
  const Json f = run_step(view, script, "import");
  Run run;
  run.loop_stall = loop.finish();
  const std::string line = f["line"].get<std::string>();
  std::string digits;  // the sample count, whatever the locale groups it with
  for (char c : line.substr(line.find(": ") + 2)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits != "180000" || !line.ends_with(" samples")) stop("the import answered: " + line);
  run.whole = f["whole"].get<double>();
  run.reading = f["reading"].get<double>();
  run.round_trip = f["roundTrip"].get<double>();
  run.drawing = f["drawing"].get<double>();
  run.page_stall = f["pageStall"].get<double>();
  return run;
}

int run(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) stop("usage: gearloom_import_window_timing [runs]");
  const std::string script =
      read_file(std::string(GEARLOOM_SOURCE_DIR) + "/tests/shell_gtk/import_window_timing.js");

  const std::string ride = bench::export_ride_csv();
  const std::string ride_path = std::string(g_get_home_dir()) + "/" + kRideName;
  write_file(ride_path, ride);
  const std::string request = import_request(ride);
  print_line("The ride: " + std::string(kRideName) + ", " + number_text(ride.size() / 1e6) +
             " MB, 180,000 rows, 30 channels; the request " + number_text(request.size() / 1e6) +
             " MB");
  EngineTool tool(GEARLOOM_ENGINE_TOOL);  // started before GTK starts its threads

  disable_dmabuf_renderer_unless_set();
  if (!gtk_init_check(&argc, &argv)) stop("no display could be opened");
  auto* front = new Front();  // lives until the process ends, as in the program
  if (open_front(*front) != 0) stop("the front did not open");
  g_signal_connect(front->view, "run-file-chooser", G_CALLBACK(choose_ride),
                   const_cast<std::string*>(&ride_path));
  const bool loaded = pump_until(
      [front] {
        const char* uri = webkit_web_view_get_uri(front->view);
        return uri != nullptr && std::string(uri).starts_with("gearloom://app/") &&
               !webkit_web_view_is_loading(front->view);
      },
      std::chrono::seconds(30));
  if (!loaded) stop("the page did not load");

  LoopWatch loop;
  g_timeout_add(10, tick_loop_watch, &loop);
  std::vector<Run> timed;
  for (int i = 0; i < runs; ++i) {
    Run run = time_window_import(front->view, script, loop);
    run.engine_alone = time_engine_alone(tool, request);
    print_run(timed.size() + 1, run);
    timed.push_back(run);
  }
  print_summary(timed);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace
}  // namespace gearloom

int main(int argc, char** argv) { return gearloom::run(argc, argv); }
