// The Data Viewer XML reader on about 1 MB in which one element holds 80,000
// child elements between runs of text, in two shapes: leaf children whose
// decoded values are kept between the pieces of the parent's text, and
// self-closing records between them. Beside them, in the same run: a normal
// log of about the same size (rows of attributes) and a plain copy of the
// many-children bytes. Compare the bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/log_fixtures.h"
#include "engine/logs/xmllog.h"

namespace gearloom::bench {
namespace {

constexpr std::size_t kChildren = 80'000;

// <Export><Log>x<v>&#49;</v>x<v>&#49;</v>...</Log><Log>...</Log></Export>:
// the first Log holds the 80,000 children, a second one makes two records.
std::string leaf_children_text() {
  std::string text = "<Export><Log>";
  for (std::size_t i = 0; i < kChildren; ++i) text += "x<v>&#49;</v>";
  return text + "</Log><Log><v>1</v><v>2</v></Log></Export>";
}

// <Log>x<R a="&#49;" b="2"/>x<R .../>...</Log>: every child is a record.
std::string record_children_text() {
  std::string text = "<Log>";
  for (std::size_t i = 0; i < kChildren; ++i) text += "x<R a=\"&#49;\" b=\"2\"/>";
  return text + "</Log>";
}

const std::string& leaf_children() {
  static const std::string text = leaf_children_text();
  return text;
}

void read_xml(benchmark::State& bench, const std::string& text) {
  for (auto _ : bench) {
    const auto log = read_xml_log("bench", text);
    if (!log.ok()) return bench.SkipWithError(log.error().c_str());
    benchmark::DoNotOptimize(log.value().data.time.data());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
  bench.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadXmlLeafChildrenBetweenText(benchmark::State& bench) {
  read_xml(bench, leaf_children());
}

void BM_ReadXmlRecordChildrenBetweenText(benchmark::State& bench) {
  static const std::string text = record_children_text();
  read_xml(bench, text);
}

// A normal export of about the size of the leaf-children text.
void BM_ReadXmlNormalLogSameSize(benchmark::State& bench) {
  static const std::string text = [] {
    const std::size_t row_bytes = ride_xml(100).size() / 100;
    return ride_xml(leaf_children().size() / row_bytes);
  }();
  read_xml(bench, text);
}

// The plain pass: the leaf-children bytes copied into a fresh string.
void BM_CopyXmlLeafChildrenBytes(benchmark::State& bench) {
  const std::string& text = leaf_children();
  for (auto _ : bench) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

BENCHMARK(BM_ReadXmlLeafChildrenBetweenText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlRecordChildrenBetweenText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXmlNormalLogSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyXmlLeafChildrenBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
