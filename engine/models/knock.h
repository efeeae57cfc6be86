// External knock logs aligned to an imported WRT log.
#pragma once

#include <cstdint>
#include <string>

namespace gearloom {

struct KnockAlignment {
  double offset_s = 0.0;
  std::string method;
  double correlation = 0.0;
};

struct KnockImport {
  std::string name;
  KnockAlignment alignment;
  std::uint64_t covered_rows = 0;
  std::uint64_t knock_rows = 0;
};

}  // namespace gearloom
