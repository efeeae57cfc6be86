// Table smoothing: every free cell moves part of the way toward the weighted
// average of its 3 x 3 neighbourhood, a few passes in a row, never further
// from its starting value than a per-cell cap. Border cells (optionally) and
// cells the caller pins stay as they are. Also the reading of the smoothing
// settings record and the JSON form of a pinned mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/fuel.h"
#include "engine/core/json.h"
#include "engine/core/rows.h"

namespace gearloom {

struct SmoothConfig {
  double strength = 0.5;
  std::uint64_t passes = 2;
  double max_change_abs = 1.0;
  double max_change_pct = 3.0;
  bool pin_edges = true;

  bool operator==(const SmoothConfig&) const = default;
};

// Rows of booleans, one per table cell. A row or column beyond the mask
// reads false, so an empty mask pins nothing.
using CellMask = std::vector<std::vector<bool>>;

struct SmoothResult {
  Rows values;                // the input's shape
  CellMask pinned;            // rows x cols; true where a cell was not allowed to move
  std::uint64_t clamped = 0;  // single moves the cap shortened
};

// The passes that run at most, whatever the settings ask for.
inline constexpr std::uint64_t kMaxSmoothPasses = 20;

// A fuel cell backed by at least this many samples is kept as it is.
inline constexpr std::uint64_t kWellSampledCount = 20;

// The "config" member of the arguments (nullptr when absent): an object with
// all five fields or an array of their values in declaration order; none when
// absent, null or invalid in any way (the caller then uses the defaults).
std::optional<SmoothConfig> read_smooth_config(const Json* value);

// True for every fuel cell with kWellSampledCount samples or more.
CellMask well_sampled_mask(const std::vector<std::vector<FuelCell>>& cells);

// Smooths `values` (rows x the first row's length). Cells pinned by the edges
// or by `extra_pins` keep their values. A cell whose starting value is not
// finite never moves and counts as pinned; a neighbour that is not finite is
// left out of the average. Strength is limited to 0..1 (not a number: 0),
// passes to kMaxSmoothPasses, and a negative or not-a-number cap to 0.
SmoothResult smooth_table(const Rows& values, const CellMask& extra_pins,
                          const SmoothConfig& config);

// The reason every smoothing change carries.
std::string smooth_change_reason(std::size_t row, std::size_t col);

// [[true, false, ...], ...].
Json collect_smoothed_cells(const CellMask& mask);

// Writes the text of write_json(collect_smoothed_cells(mask)); and its size
// in bytes, for reserving.
void write_cell_mask(CompactWriter& w, const CellMask& mask);
std::size_t cell_mask_text_size(const CellMask& mask);

}  // namespace gearloom
