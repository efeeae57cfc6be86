// The state snapshot, the dispatch chain and its argument errors, the bike
// identity and the ECU variant.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using Dispatch = EngineTest;
using Snapshot = EngineTest;
using Bike = EngineTest;

// The whole text is compared, so key order, nulls and number forms are all pinned, and a field
// added to the snapshot has to be added here too.
TEST_F(Snapshot, FreshEngineShowsTheDefaults) {
  EXPECT_EQ(write_json(ok("state")),
            R"({"app_version":"0.1.3","approvals":[],"cg_picked":null,)"
            R"("garage":{"make":"Honda","model":"CBR1000RR-R SP","year":2022},)"
            R"("garage_sync_failed":false,"garage_synced":false,"garage_unsynced":0,"logs":[],)"
            R"("profile_version":"0.2.2","session_format":1,)"
            R"("tables":{},"variant":"unknown"})");
}

// What the header tells of the Garage: pulled, how many changes wait to be
// sent, and whether the last sync failed.
TEST_F(Snapshot, GarageFactsSayWhatWaitsToBeSent) {
  // Each call takes a new snapshot, so the three facts reflect the state as it stands at that
  // moment.
  const auto facts = [this] {
    Json out = ok("state");
    return Json::array({out["garage_synced"], out["garage_unsynced"], out["garage_sync_failed"]});
  };
  state.garage.pulled = true;
  EXPECT_EQ(facts(), Json::array({true, 0, false}));
  state.garage.local.push_back(Json{{"id", "b9"}});
  // The count is 3: one bike in local plus two edits waiting under one id. Edits are counted one
  // by one, not per bike.
  state.garage.pending["s1"] = {Edit{"bike", "front", 16}, Edit{"bike", "rear", 44}};
  EXPECT_EQ(facts(), Json::array({true, 3, false}));
  state.garage.local.clear();
  state.garage.pending.clear();
  // With nothing left waiting, a failed sync is still reported by its own flag, until a later
  // record with ok true replaces it.
  state.garage.last_sync = Json{{"at", 5}, {"ok", false}, {"error", "network"}};
  EXPECT_EQ(facts(), Json::array({true, 0, true}));
  state.garage.last_sync = Json{{"at", 6}, {"ok", true}, {"sent", 1}};
  EXPECT_EQ(facts(), Json::array({true, 0, false}));
  state.garage.last_sync = Json{{"ok", "no"}};  // not a failure on record
  EXPECT_EQ(facts(), Json::array({true, 0, false}));
}

TEST_F(Snapshot, TablesShowWhetherApprovedCellsDiffer) {
  ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(35, 30, "10.0")}});
  Json table = ok("state")["tables"]["unknown/ignition/-"];
  EXPECT_EQ(table["approved"], false);
  // Without an edited copy the count is null, which is different from the 0 reported further down
  // for a copy that exists but equals the paste.
  EXPECT_EQ(table["approved_cells"], nullptr);
  EXPECT_EQ(table["has_axes"], false);
  EXPECT_EQ(table["axes_source"], nullptr);
  EXPECT_EQ(table["instance"], nullptr);
  EXPECT_EQ(table["layout"], "Bare");
  EXPECT_EQ(table["rows"], 35);
  EXPECT_EQ(table["cols"], 30);

  TableSlot& slot = state.tables.at("unknown/ignition/-");
  slot.edited = slot.pasted.values;
  EXPECT_EQ(ok("state")["tables"]["unknown/ignition/-"]["approved_cells"], 0);
  (*slot.edited)[0][0] = 10.5;
  (*slot.edited)[1][1] = 10.0 + 1e-10;  // within the tolerance
  (*slot.edited)[2][2] = std::nan("");  // never counted
  // Of the three cells touched only 10.5 against 10.0 counts, giving 1.
  EXPECT_EQ(ok("state")["tables"]["unknown/ignition/-"]["approved_cells"], 1);
}

TEST_F(Snapshot, ApprovalsInByteOrderWithTheirCounts) {
  ApprovalSet ten{"fuel-10", "unknown/fuel_iap/lower", TableKind::fuel, 0, ChangeSource::fuel, {}};
  // Four changes with only two statuses set: the other two keep the default, which is counted as
  // pending. Hence accepted 1, rejected 1, pending 2.
  ten.changes.resize(4);
  ten.changes[0].status = ApprovalStatus::accepted;
  ten.changes[1].status = ApprovalStatus::rejected;
  ApprovalSet nine{"fuel-9", "unknown/fuel_iap/lower", TableKind::fuel,
                   0,        ChangeSource::smooth,     {}};
  // "fuel-9" goes in first but comes out second, because the ids are compared byte by byte and '1'
  // sorts before '9'. The order is neither that of insertion nor that of the numbers.
  state.approvals.emplace(nine.id, nine);
  state.approvals.emplace(ten.id, ten);
  Json approvals = ok("state")["approvals"];
  ASSERT_EQ(approvals.size(), 2u);
  EXPECT_EQ(write_json(approvals[0]),
            R"({"accepted":1,"changed_since":0,"id":"fuel-10","pending":2,"rejected":1,)"
            R"("slot":"unknown/fuel_iap/lower","source":"fuel"})");
  EXPECT_EQ(approvals[1]["id"], "fuel-9");
  EXPECT_EQ(approvals[1]["source"], "smooth");
}

// A set whose accepted cells the table has moved away from since it was
// made (a later set of the same table used first) can no longer be used:
// the snapshot counts those cells, the ones apply refuses as changed.
TEST_F(Snapshot, ApprovalsCountTheAcceptedCellsTheTableMovedFrom) {
  ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(35, 30, "10.0")}});
  ApprovalSet older{
      "ignition-1", "unknown/ignition/-", TableKind::ignition, 1, ChangeSource::ignition, {}};
  // Five changes along one row, in columns 0 to 4, each recording 10.0 as the value it was made
  // from. That is what the paste holds, so none counts as changed at first.
  for (std::uint64_t col = 0; col < 5; ++col) {
    CellChange change;
    change.col = col;
    change.old = 10.0;
    change.proposed = 9.5;
    change.source = ChangeSource::ignition;
    change.status = ApprovalStatus::accepted;
    older.changes.push_back(change);
  }
  older.changes[3].status = ApprovalStatus::pending;  // moved, but not approved
  older.changes[4].status = ApprovalStatus::rejected;
  state.approvals.emplace(older.id, older);
  const auto changed = [this] { return ok("state")["approvals"][0]["changed_since"]; };
  EXPECT_EQ(changed(), 0);

  TableSlot& slot = state.tables.at("unknown/ignition/-");
  // Column 0 is the one that counts: it is accepted and went from 10.0 to 9.5. That 9.5 is also
  // the proposed value makes no difference, since the comparison is with the recorded old value.
  // Columns 3 and 4 moved to 9.0 but are pending and rejected, so the result is 1.
  slot.edited = slot.pasted.values;
  (*slot.edited)[0][0] = 9.5;
  (*slot.edited)[0][1] = 10.0 + 1e-10;  // within the tolerance: unchanged
  (*slot.edited)[0][2] = std::nan("");  // unreadable: refused for that, not as changed
  (*slot.edited)[0][3] = 9.0;
  (*slot.edited)[0][4] = 9.0;
  EXPECT_EQ(changed(), 1);
  // A refused apply is a normal reply with ok false and a list of violations, not a command error,
  // so it is fetched through ok().
  Json refused = ok("approval.apply", {{"id", "ignition-1"}});
  ASSERT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["violations"][0]["message"],
            "Table changed since the suggestion was made; re-run the analysis");

  // A set whose table is gone counts none.
  state.tables.clear();
  EXPECT_EQ(changed(), 0);
}

TEST_F(Snapshot, LogsShowTheirChannelMap) {
  ImportedLog log;
  log.data.name = "ride.csv";
  log.data.channels = {"Time", "RPM"};
  log.data.time = {0.0, 0.02, 0.04};
  // The map holds positions in the channel list counted from 0, so 1 is "RPM". Channels left unset
  // are written as null, and the sample count of 3 comes from the log's data.
  log.map.rpm = 1;
  log.file.sha256 = std::string(64, 'a');
  state.logs.push_back(log);
  EXPECT_EQ(write_json(ok("state")["logs"][0]),
            R"({"headers":["Time","RPM"],"map":{"afr":null,"clutch":null,"coolant":null,)"
            R"("gear":null,"iap":null,"rpm":1,"tps":null},"name":"ride.csv","samples":3,)"
            R"("sha256":")" +
                std::string(64, 'a') + R"("})");
}

TEST_F(Snapshot, SessionFormatIsReportedPlusOne) {
  // The stored number counts from 0 and the reported one from 1: a fresh engine stores 0 and shows
  // 1.
  state.session_format = 1;
  EXPECT_EQ(ok("state")["session_format"], 2);
}

TEST_F(Dispatch, NamesMatchExactly) {
  // Names are neither trimmed nor matched without regard to case. "garage.nope" and "table" begin
  // like real operations and must still reach the unknown-command answer.
  for (const char* name : {"State", "STATE", " state", "state ", "garage.nope", "table"}) {
    EXPECT_EQ(error(name), fill("Unknown command '{}'", {name}));
  }
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyAndTheType) {
  struct Case {
    Json args;
    const char* error;
  };
  // Arguments that are null or an array have no "slot" key, and a missing key reads as null, so
  // the first three rows share one message. For numbers and booleans the message repeats the
  // value; for an array or object it names only the kind.
  const Case cases[] = {
      {nullptr, "bad 'slot': invalid type: null, expected a string"},
      {Json::array({"unknown/ignition/-"}), "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", nullptr}}, "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", 5}}, "bad 'slot': invalid type: integer `5`, expected a string"},
      {{{"slot", 1.5}}, "bad 'slot': invalid type: floating point `1.5`, expected a string"},
      {{{"slot", true}}, "bad 'slot': invalid type: boolean `true`, expected a string"},
      {{{"slot", Json::array()}}, "bad 'slot': invalid type: sequence, expected a string"},
      {{{"slot", Json::object()}}, "bad 'slot': invalid type: map, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(error("table.get", c.args), c.error) << write_json(c.args);
}

TEST_F(Dispatch, EveryAnalysisTakesTheNextNumber) {
  // One counter serves all prefixes: the smooth id is number 2 although it is the first of its
  // kind. Taking an id moves the counter on, so after two calls it stands at 3.
  EXPECT_EQ(next_numbered_id(state, "fuel"), "fuel-1");
  EXPECT_EQ(next_numbered_id(state, "smooth"), "smooth-2");
  EXPECT_EQ(state.next_id, 3u);
}

TEST_F(Bike, SetChangesOnlyWhatItMay) {
  struct Case {
    Json args;
    const char* field;
    Json expected;
  };
  // The fields follow different rules. A make or model that is null or not a text is ignored, but
  // an empty text is stored. Year takes whole numbers only, even negative ones, so 2023.0 is
  // ignored. The part number is trimmed and its ASCII letters are raised, leaving the é as it is;
  // a blank, null or number clears it. The version keeps its spaces, and a log box that is not a
  // text becomes null.
  const Case cases[] = {
      {Json::object(), "make", "Honda"},
      {{{"make", ""}}, "make", ""},
      {{{"make", nullptr}}, "make", "Honda"},
      {{{"model", 5}}, "model", "CBR1000RR-R SP"},
      {{{"year", -5}}, "year", -5},
      {{{"year", 2023.0}}, "year", 2022},
      {{{"year", "2023"}}, "year", 2022},
      {{{"ecu_part_number", " 1ab-2c "}}, "ecu_part_number", "1AB-2C"},
      {{{"ecu_part_number", "   "}}, "ecu_part_number", nullptr},
      {{{"ecu_part_number", nullptr}}, "ecu_part_number", nullptr},
      {{{"ecu_part_number", 38770}}, "ecu_part_number", nullptr},
      {{{"ecu_part_number", "éa81"}}, "ecu_part_number", "éA81"},
      {{{"wrt_version", " 22.8 "}}, "wrt_version", " 22.8 "},
      {{{"log_box", false}}, "log_box", nullptr},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh record. The part number is seeded because its default is null,
    // and the rows that expect null would otherwise pass even if the field were left alone.
    state.bike = BikeFields{};
    state.bike.ecu_part_number = "KEPT";
    Json reply = ok("garage.set", c.args);
    Json expected = c.expected;
    if (std::string_view(c.field) == "ecu_part_number" && !c.args.contains("ecu_part_number")) {
      expected = "KEPT";
    }
    EXPECT_EQ(reply[c.field], expected) << write_json(c.args);
  }
}

TEST_F(Bike, SetAnswersTheWholeRecordAndKeepsAbsentFields) {
  ok("garage.set", {{"wrt_version", "22.8.7.0"}, {"log_box", "v1"}});
  // Only the model is sent, and the version and log box from the call before must survive. The
  // reply is the full record, not just the changed field.
  Json reply = ok("garage.set", {{"model", "CBR1000RR-R"}});
  EXPECT_EQ(write_json(reply),
            R"({"ecu_part_number":null,"log_box":"v1","make":"Honda","model":"CBR1000RR-R",)"
            R"("remote_id":null,"wrt_version":"22.8.7.0","year":2022})");
  // Null clears the version, whereas leaving the key out keeps it. The array on the next line
  // carries no keys, so it changes nothing and still gets the record back.
  EXPECT_EQ(ok("garage.set", {{"wrt_version", nullptr}})["wrt_version"], nullptr);
  EXPECT_EQ(ok("garage.set", Json::array())["log_box"], "v1");
}

// The match is exact, so lower-case "a81" is refused and the variant stays as it was. Success
// answers with the full state snapshot, which is why the app version can be read from the reply.
// "unknown" is accepted too, so a choice can be taken back.
TEST_F(Bike, VariantMustBeOneOfTheProfile) {
  EXPECT_EQ(error("garage.set_variant", {{"variant", "a81"}}), "Unknown ECU variant 'a81'");
  EXPECT_EQ(error("garage.set_variant", Json::object()),
            "bad 'variant': invalid type: null, expected a string");
  EXPECT_EQ(state.variant, "unknown");
  Json snapshot = ok("garage.set_variant", {{"variant", "A81"}});
  EXPECT_EQ(snapshot["variant"], "A81");
  EXPECT_EQ(snapshot["app_version"], "0.1.3");
  EXPECT_EQ(ok("garage.set_variant", {{"variant", "unknown"}})["variant"], "unknown");
}

}  // namespace
}  // namespace gearloom::testing
