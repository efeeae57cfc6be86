// The loopback listener's request reader on the largest head it takes (a
// request line with an 8191-byte ID token and 56 KiB of cookie lines), fed
// in the listener's 8 KiB reads and a byte at a time, and the answer of that
// request line; each beside a memchr pass over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "net/redirect_request.h"

namespace gearloom::bench {
namespace {

const std::string& request_line() {
  static const std::string line =
      "GET /oauth/google?state=S3cr3t&id_token=" + std::string(8191, 'x') + " HTTP/1.1\r\n";
  return line;
}

const std::string& largest_head() {
  static const std::string head = [] {
    std::string text = request_line() + "Host: 127.0.0.1:47613\r\n";
    while (text.size() < kMaxRequestHead - 200)
      text += "Cookie: c=" + std::string(100, 'v') + "\r\n";
    return text + "\r\n";
  }();
  return head;
}

void count_line_feeds(benchmark::State& bench, const std::string& bytes) {
  for (auto _ : bench) {
    std::size_t feeds = 0;
    for (const char* at = bytes.data();
         (at = static_cast<const char*>(std::memchr(at, '\n', bytes.data() + bytes.size() - at)));
         ++at) {
      ++feeds;
    }
    benchmark::DoNotOptimize(feeds);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes.size()));
}

void read_head(benchmark::State& bench, std::size_t piece) {
  const std::string& head = largest_head();
  for (auto _ : bench) {
    RequestHeadReader reader;
    RequestHeadReader::Step step = RequestHeadReader::Step::more;
    for (std::size_t at = 0; at < head.size() && step == RequestHeadReader::Step::more;
         at += piece) {
      step = reader.feed(std::string_view(head).substr(at, piece));
    }
    if (step != RequestHeadReader::Step::done) bench.SkipWithError("the head was not read");
    benchmark::DoNotOptimize(reader.request_line());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * head.size()));
}

void BM_RedirectHeadMemchrReference(benchmark::State& bench) {
  count_line_feeds(bench, largest_head());
}
void BM_RedirectHeadRead8KiB(benchmark::State& bench) { read_head(bench, 8192); }
void BM_RedirectHeadReadByteByByte(benchmark::State& bench) { read_head(bench, 1); }

void BM_RedirectLineMemchrReference(benchmark::State& bench) {
  count_line_feeds(bench, request_line());
}
void BM_RedirectLineAnswer(benchmark::State& bench) {
  for (auto _ : bench) {
    RedirectAnswer answer = answer_redirect_request(request_line(), "/oauth/google", "S3cr3t");
    if (!answer.params) bench.SkipWithError("the redirect was not taken");
    benchmark::DoNotOptimize(answer);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * request_line().size()));
}

BENCHMARK(BM_RedirectHeadMemchrReference);
BENCHMARK(BM_RedirectHeadRead8KiB);
BENCHMARK(BM_RedirectHeadReadByteByByte);
BENCHMARK(BM_RedirectLineMemchrReference);
BENCHMARK(BM_RedirectLineAnswer);

}  // namespace
}  // namespace gearloom::bench
