// "session.export": the sealed record of the tune so far. Reads only.
#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/ops/session_export.h"

namespace gearloom {

EngineReply op_session_export(EngineState& state, const Json& args) {
  SessionManifest manifest = build_session_manifest(state, read_now_unix_arg(args).value_or(0));
  seal_session_manifest(manifest);
  return EngineReply::of(session_manifest_to_json(manifest));
}

}  // namespace gearloom
