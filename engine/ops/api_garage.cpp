// The Garage operation table.
#include <array>

#include "engine/ops/api.h"

namespace gearloom {

namespace {

constexpr std::array<Operation, 0> kGarageOperations = {};

}  // namespace

EngineReply run_garage_op(EngineState& state, std::string_view name, const Json& args) {
  for (const Operation& op : kGarageOperations) {
    if (op.name == name) return op.run(state, args);
  }
  return EngineReply::not_mine();
}

}  // namespace gearloom
