// Knock information per WRT sample. It comes from one of two sources: an
// external knock-sensor log aligned onto the WRT log's clock, or knock
// channels the WRT log carries itself. Both end in `KnockRows`, one mark per
// WRT sample (one byte each).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gearloom {

// The shift that puts a knock log onto a WRT log's clock: a knock sample at
// knock-log time t lies at WRT-log time t + offset_s.
struct KnockAlignment {
  double offset_s = 0.0;
  std::string method;                 // "manual" or "rpm_auto"
  std::optional<double> correlation;  // "rpm_auto" only, rounded to 0.001
};

// What is known of one WRT sample.
enum class KnockMark : std::uint8_t { none, clean, knock };

struct KnockRows {
  std::string source;  // "external_knock" or "logged_knock"
  std::string name;    // the knock log's name, or the knock channels joined with ", "
  std::optional<KnockAlignment> alignment;  // external only
  std::vector<KnockMark> knock;             // one per WRT sample
  std::uint64_t covered_rows = 0;           // marks that are not none
  std::uint64_t knock_rows = 0;             // marks that are knock
};

}  // namespace gearloom
