// The Garage operation table.
#include <array>

#include "engine/models/garage_fields.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

constexpr std::array<Operation, 1> kGarageOperations = {{
    {"garage.spec_schema", op_garage_spec_schema},
}};

}  // namespace

EngineReply op_garage_spec_schema(EngineState& /*state*/, const Json& /*args*/) {
  return EngineReply::of({{"fields", garage_fields_document()}, {"max_ext_bytes", kMaxExtBytes}});
}

EngineReply run_garage_op(EngineState& state, std::string_view name, const Json& args) {
  for (const Operation& op : kGarageOperations) {
    if (op.name == name) return op.run(state, args);
  }
  return EngineReply::not_mine();
}

}  // namespace gearloom
