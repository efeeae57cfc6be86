// The target AFR an ignition-advance run gates each cell against: a constant,
// or the pasted Target AFR table looked up at the nearest breakpoints.
#pragma once

#include <vector>

#include "engine/core/rows.h"
#include "engine/models/ignadv_propose.h"

namespace gearloom {

// The same target everywhere (13.0 when no Target AFR table has axes).
TargetAfrAt constant_target_afr(double afr);

// The value of the cell whose row breakpoint is nearest to rpm and whose
// column breakpoint is nearest to tps. A cell outside the values (axes longer
// than the table) or a blank one is no target.
TargetAfrAt target_afr_from_table(Rows values, std::vector<double> rpm_axis,
                                  std::vector<double> tps_axis);

}  // namespace gearloom
