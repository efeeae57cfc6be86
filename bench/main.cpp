// The benchmarks run with the memory set-up the program runs with (glibc's
// malloc on huge pages); GLIBC_TUNABLES=glibc.malloc.hugetlb=0 measures
// without it.
#include <benchmark/benchmark.h>

#include "shell/platform/huge_page_malloc.h"

int main(int argc, char** argv) {
  gearloom::restart_with_huge_page_malloc(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
