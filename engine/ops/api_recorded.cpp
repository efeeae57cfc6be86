// "table.load_recorded": puts one table of the built-in recorded-tables
// document into its slot. The document is read afresh on every call; a
// document that does not read is a programming error and throws.
#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/ops/recorded_load.h"
#include "engine/tables/recorded.h"

namespace gearloom {

EngineReply op_table_load_recorded(EngineState& state, const Json& args) {
  const std::string table_id = read_optional_text_arg(args, "table_id").value_or("ignition");
  return EngineReply::from(load_recorded_table(state, read_embedded_recorded_document(), table_id));
}

}  // namespace gearloom
