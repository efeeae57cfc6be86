// The sealed session record: the exact compact text, the seal, and the
// export operation.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/sha256.h"
#include "engine/ops/session_export.h"
#include "engine/session/session.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using SessionExport = EngineTest;

// Checks that the session record has one exact text and that its seal can be computed again from
// that text. The seal is the SHA-256 of the compact text while the hash member is still empty;
// only then is the digest stored. The tests build a manifest directly from the fixture's state and
// also call session.export on the same engine, so the two routes can be compared.
constexpr const char* kFreshText =
    R"({"app":"Corvantis Gearloom","app_version":"0.1.3","profile_version":"0.2.2",)"
    R"("ecu_variant":"unknown","created_unix":0,"inputs":[],"logs":[],"approvals":[],)"
    R"("outputs":[],"hash":""})";

TEST_F(SessionExport, FreshEngineSealsTheExampleText) {
  SessionManifest manifest = build_session_manifest(state, 0);
  EXPECT_EQ(session_manifest_text(manifest), kFreshText);
  Json reply = ok("session.export");
  EXPECT_EQ(reply["hash"], sha256_hex(kFreshText));
  EXPECT_EQ(reply["created_unix"], 0);
  EXPECT_EQ(reply["inputs"], Json::array());
  // The reply already holds its digest, so hashing it as it stands cannot reproduce the seal; the
  // hash must be blanked first.
  EXPECT_NE(reply["hash"], sha256_hex(write_json(reply)));
}

TEST_F(SessionExport, NowUnixOnlyAsAWholeNonNegativeNumber) {
  EXPECT_EQ(ok("session.export", {{"now_unix", 1765600000}})["created_unix"], 1765600000);
  // A bad time is not an error: the call succeeds and the time is 0. 1e9 is whole in value but
  // written as a floating number, so it is refused too.
  for (Json bad : {Json(-1), Json(1.5), Json::parse("1e9"), Json("1765600000"), Json(nullptr)}) {
    EXPECT_EQ(ok("session.export", {{"now_unix", bad}})["created_unix"], 0) << write_json(bad);
  }
}

TEST_F(SessionExport, ListsInputsLogsSetsAndOutputs) {
  ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(35, 30)}});
  state.outputs.push_back({"out:unknown/ignition/-", std::string(64, 'b'), 10});
  // The same output is pushed twice on purpose; the size check below shows that repeats are kept.
  state.outputs.push_back({"out:unknown/ignition/-", std::string(64, 'b'), 10});
  CellChange change;
  // The space after \x01 and the slash after \xA9 end the hex escapes; a hex digit there would be
  // read as part of them.
  change.reason = "say \"hi\"\\\t\x01 \xC3\xA9/";
  change.old = std::nan("");
  change.proposed = 1e16;
  ChangeMeta meta;
  meta.limit = ChangeLimit{"max_pct_per_pass", std::nan(""), "pct"};
  CellChange with_meta = change;
  with_meta.meta = meta;
  // The first change has no meta and must omit the member, while the second must write its unset
  // members as null.
  state.approvals.emplace("fuel-1", ApprovalSet{"fuel-1",
                                                "unknown/ignition/-",
                                                TableKind::fuel,
                                                0,
                                                ChangeSource::fuel,
                                                {change, with_meta}});
  SessionManifest manifest = build_session_manifest(state, 7);
  std::string text = session_manifest_text(manifest);
  EXPECT_NE(text.find(R"("inputs":[{"name":"unknown/ignition/-","sha256":")" +
                      sha256_hex(bare_table(35, 30)) + R"(","bytes":0}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("reason":"say \"hi\"\\\t\u0001 é/")"), std::string::npos);
  EXPECT_NE(text.find(R"("old":null,"proposed":1e+16)"), std::string::npos);
  EXPECT_NE(text.find(R"("status":"pending"},{)"), std::string::npos);  // no meta member
  EXPECT_NE(text.find(R"("meta":{"samples":null,"afr_measured":null,"afr_target":null,)"
                      R"("afr_error_pct":null,"limit":["max_pct_per_pass",null,"pct"],)"
                      R"("etv_reason":null}})"),
            std::string::npos);
  EXPECT_EQ(manifest.outputs.size(), 2u);

  // The time must equal the 7 given to build_session_manifest above, since it is part of the
  // hashed text.
  Json reply = ok("session.export", {{"now_unix", 7}});
  seal_session_manifest(manifest);
  EXPECT_EQ(reply["hash"], manifest.hash);
  // The lambda clears the hash on a copy, which gives back the text that was sealed.
  EXPECT_EQ(reply["hash"], sha256_hex(session_manifest_text([&] {
              SessionManifest unsealed = manifest;
              unsealed.hash.clear();
              return unsealed;
            }())));
}

}  // namespace
}  // namespace gearloom::testing
