// Benchmark: Review with many pending cells in the program's real window
// (the web view, its scheme and its command channel), run by hand under a
// virtual display and read by eye:
//
//   tests/shell_gtk/run_review_window_timing.sh build [cells] [runs]
//
// The page gets one fuel set of `cells` pending changes (1,000 unless told)
// through the engine, then Review is opened and cells are approved one by
// one, each timed inside the page from the click to the drawn result (the
// script review_window_timing.js). Prints every figure with its engine round
// trips, and the medians and the best against the aims.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "shell/gtk/dmabuf_workaround.h"
#include "shell/gtk/front.h"
#include "tests/shell_gtk/page_script.h"

namespace gearloom {
namespace {

constexpr double kOpeningAimMs = 150;
constexpr double kDecisionAimMs = 50;

[[noreturn]] void stop(const std::string& why) {
  std::fputs(("review timing: " + why + "\n").c_str(), stderr);
  std::fflush(nullptr);
  std::_Exit(1);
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

void print_line(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// The browser tests' fixtures module as plain declarations: its `export`
// keywords dropped (it imports nothing).
std::string fixture_declarations(std::string module) {
  const std::string keyword = "export ";
  for (std::size_t at = module.find(keyword); at != std::string::npos;
       at = module.find(keyword, at)) {
    if (at == 0 || module[at - 1] == '\n') {
      module.erase(at, keyword.size());
    } else {
      at += keyword.size();
    }
  }
  return module;
}

std::string number_text(double value) {
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : "?";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string calls_text(const Json& calls) {
  std::string out;
  for (const Json& call : calls) {
    if (!out.empty()) out += ", ";
    out += call[0].get<std::string>() + " " + number_text(call[1].get<double>()) + " ms";
  }
  return out;
}

std::vector<double> print_timings(const std::string& label, const Json& timings) {
  std::vector<double> values;
  for (std::size_t i = 0; i < timings.size(); ++i) {
    const double ms = timings[i]["ms"].get<double>();
    values.push_back(ms);
    print_line(label + " " + std::to_string(i + 1) + ": " + number_text(ms) +
               " ms | engine: " + calls_text(timings[i]["calls"]));
  }
  return values;
}

void print_summary(const std::string& label, const std::vector<double>& values, double aim) {
  const double middle = median(values);
  const double best = *std::min_element(values.begin(), values.end());
  print_line(label + ": median " + number_text(middle) + " ms, best " + number_text(best) +
             " ms (aim " + number_text(aim) + " ms: " + (middle <= aim ? "met" : "missed") + ")");
}

int run(int argc, char** argv) {
  disable_dmabuf_renderer_unless_set();
  if (!gtk_init_check(&argc, &argv)) stop("no display could be opened");
  const std::string cells = argc > 1 ? argv[1] : "1000";
  const std::string runs = argc > 2 ? argv[2] : "5";
  const std::string source = GEARLOOM_SOURCE_DIR;
  const std::string body = fixture_declarations(read_file(source + "/tests/browser/fixtures.mjs")) +
                           read_file(source + "/tests/shell_gtk/review_window_timing.js");

  auto* front = new Front();  // lives until the process ends, as in the program
  if (open_front(*front) != 0) stop("the front did not open");
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "cells", g_variant_new_string(cells.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "runs", g_variant_new_string(runs.c_str()));
  const bool loaded = pump_until(
      [front] {
        const char* uri = webkit_web_view_get_uri(front->view);
        return uri != nullptr && std::string(uri).starts_with("gearloom://app/") &&
               !webkit_web_view_is_loading(front->view);
      },
      std::chrono::seconds(30));
  if (!loaded) stop("the page did not load");
  Result<std::string> answer = run_page_script(
      front->view, body.c_str(), g_variant_builder_end(&arguments), std::chrono::minutes(5));
  if (!answer) stop("the page script " + answer.error());
  Result<Json> figures = parse_json(answer.value());
  if (!figures) stop("the page answered no JSON: " + figures.error());
  const Json& f = figures.value();

  const std::string pending = std::to_string(f["pending"].get<int>());
  const std::vector<double> openings = print_timings("opening", f["openings"]);
  const std::vector<double> wholes =
      print_timings("opening, until every row is listed,", f["wholes"]);
  const std::vector<double> decisions = print_timings("decision", f["decisions"]);
  print_summary("Opening Review with " + pending + " pending cells", openings, kOpeningAimMs);
  print_summary("One decision with " + pending + " pending cells", decisions, kDecisionAimMs);
  print_line("Every row listed after: median " + number_text(median(wholes)) + " ms");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace
}  // namespace gearloom

int main(int argc, char** argv) { return gearloom::run(argc, argv); }
