// The rider's main road through the engine's operations: paste a fuel table,
// import a log, analyse against a constant target, decide two cells, apply,
// copy out, export the session. Also the approval operations' refusals.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/core/sha256.h"
#include "engine/tables/grid.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using Road = EngineTest;

// Every cell is 1000, so a proposed value shows its correction directly: 1076 is +7.6%. The CRLF
// line ends matter, because copying out must give them back.
constexpr const char* kFuel =
    "RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n"
    "4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n";
// The key under which the paste files the table; its last two parts are the table id and the
// instance. A table pasted without an instance gets "-" there, as the ignition table does in the
// refusals test.
constexpr const char* kSlot = "unknown/fuel_iap/lower";

// 100 rows at 4000 rpm / 60 kPa running AFR 14, an idle spacer, then 100
// rows at 6000 rpm / 20 kPa running AFR 12; 50 rows a second.
std::string ride_log() {
  std::string text = "Time,RPM,IAP,AFR\n";
  std::size_t row = 0;
  // The row counter is shared by all the calls, so time keeps rising from one block to the next:
  // 0.00 to 1.98 s, 2.00 to 2.58 s, then 2.60 to 4.58 s.
  auto add = [&](int count, const char* rpm, const char* iap, const char* afr) {
    for (int i = 0; i < count; ++i, ++row) {
      text +=
          fmt_fixed(static_cast<double>(row) * 0.02, 2) + "," + rpm + "," + iap + "," + afr + "\n";
    }
  };
  add(100, "4000", "60", "14.0");
  // Keeps the two steady stretches apart. The analysis must propose nothing for it, which the
  // count of exactly two changes checks.
  add(30, "1000", "60", "14.0");
  add(100, "6000", "20", "12.0");
  return text;
}

// Decides a single cell, as approval.set demands, and checks that the reply is the set that was
// asked for.
void decide(EngineTest& t, const std::string& id, int row, int col, const char* status) {
  Json reply = t.ok("approval.set", {{"id", id}, {"row", row}, {"col", col}, {"status", status}});
  EXPECT_EQ(reply["id"], id);
}

TEST_F(Road, PasteAnalyseApproveApplyCopyOutExport) {
  EXPECT_EQ(ok("table.paste",
               {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}})["accepted"],
            true);
  EXPECT_EQ(ok("log.import", {{"name", "ride.csv"}, {"text", ride_log()}})["afr_status"], "ok");

  // The order matters from here on: the analysis needs the pasted table with its axes and at least
  // one log.
  Json analysis = ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}});
  EXPECT_EQ(analysis["rows_are_rpm"], true);
  EXPECT_EQ(analysis["axes_source"], "paste");
  EXPECT_EQ(analysis["filter_stats"][0]["log"], "ride.csv");
  const Json& approval = analysis["approval"];
  EXPECT_EQ(approval["id"], "fuel-1");
  ASSERT_EQ(approval["changes"].size(), 2u);
  // Positions count from zero and leave out the labels, so row 1, column 1 is the cell at 4000 rpm
  // and 60 kPa.
  EXPECT_EQ(approval["changes"][0]["row"], 1);
  EXPECT_EQ(approval["changes"][0]["col"], 1);
  // Measured over target scales the cell: 1000 * 14 / 13 is 1076.9 and 1000 * 12 / 13 is 923.1.
  // The proposals 1076 and 924 are whole numbers on the side nearer to the old 1000.
  EXPECT_EQ(approval["changes"][0]["proposed"], 1076.0);
  EXPECT_EQ(approval["changes"][1]["proposed"], 924.0);
  EXPECT_EQ(approval["changes"][0]["meta"]["afr_measured"], 14.0);
  EXPECT_EQ(approval["changes"][0]["reason"].get<std::string>().substr(0, 6), "+7.7% ");

  decide(*this, "fuel-1", 1, 1, "accepted");
  decide(*this, "fuel-1", 2, 0, "accepted");
  EXPECT_EQ(ok("approval.apply", {{"id", "fuel-1"}}),
            Json({{"ok", true}, {"applied", 2}, {"slot", kSlot}}));
  // Applying takes the set out of the open ones and keeps it in applied_sets, from which the
  // session record can still report it.
  EXPECT_EQ(error("approval.get", {{"id", "fuel-1"}}), "No such approval set");
  ASSERT_EQ(state.applied_sets.size(), 1u);

  Json out = ok("table.copy_out", {{"slot", kSlot}});
  EXPECT_EQ(out["text"],
            "RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n"
            "4000\t1000\t1076\t1000\r\n6000\t924\t1000\t1000\r\n");
  EXPECT_EQ(out["unchanged"], false);
  EXPECT_EQ(out["byte_identical_to_paste"], false);
  EXPECT_EQ(ok("state")["tables"][kSlot]["approved_cells"], 2);

  // The time is passed in as an argument, so the record does not depend on the clock.
  Json session = ok("session.export", {{"now_unix", 1765600000}});
  ASSERT_EQ(session["outputs"].size(), 1u);
  EXPECT_EQ(session["outputs"][0]["name"], std::string("out:") + kSlot);
  // The hashes are taken over the exact texts that went in and out, so the record can be checked
  // against the files the rider has.
  EXPECT_EQ(session["outputs"][0]["sha256"], sha256_hex(out["text"].get<std::string>()));
  EXPECT_EQ(session["logs"][0]["sha256"], sha256_hex(ride_log()));
  EXPECT_EQ(session["inputs"][0]["sha256"], sha256_hex(kFuel));
  EXPECT_EQ(session["hash"].get<std::string>().size(), 64u);
}

// The record's compact text as a reader rebuilds it from the saved reply:
// members in declaration order, a change's null meta and a meta's absent
// ign members left out, an applied set's marker after its changes.
void write_declared(CompactWriter& w, const Json& object, std::initializer_list<const char*> keys) {
  // Json lists members alphabetically, which is not the order the seal was taken over, so the
  // caller's key list sets the order. Absent members are skipped; a null is skipped only for meta
  // and written for the others.
  w.begin_object();
  for (const char* key : keys) {
    auto found = object.find(key);
    if (found == object.end() || (std::string_view(key) == "meta" && found->is_null())) continue;
    w.key(key);
    // A nested meta and the changes need their own key order, so they call this function again;
    // other members are written as they are.
    if (std::string_view(key) == "meta") {
      write_declared(w, *found,
                     {"samples", "afr_measured", "afr_target", "afr_error_pct", "limit",
                      "etv_reason", "ign_source", "ign_base"});
    } else if (std::string_view(key) == "changes") {
      w.begin_array();
      for (const Json& change : *found) {
        write_declared(w, change,
                       {"row", "col", "old", "proposed", "source", "reason", "status", "meta"});
      }
      w.end_array();
    } else {
      w.value(*found);
    }
  }
  w.end_object();
}

std::string declared_text(Json record) {
  // The hash cannot cover itself, so it is blanked before the text is built, though the member
  // stays in the text, at its end. The record is a copy, so the caller keeps the real hash.
  record["hash"] = "";
  CompactWriter w;
  w.begin_object();
  const auto write_entries = [&](const char* key) {
    w.key(key);
    w.begin_array();
    for (const Json& entry : record[key]) write_declared(w, entry, {"name", "sha256", "bytes"});
    w.end_array();
  };
  // The order of these keys, and of the sections after them, is part of what is hashed; moving one
  // changes the result even when no value differs.
  for (const char* key : {"app", "app_version", "profile_version", "ecu_variant", "created_unix"}) {
    w.key(key);
    w.value(record[key]);
  }
  write_entries("inputs");
  write_entries("logs");
  w.key("approvals");
  w.begin_array();
  for (const Json& set : record["approvals"]) {
    write_declared(w, set, {"id", "slot", "kind", "decimals", "source", "changes", "applied"});
  }
  w.end_array();
  write_entries("outputs");
  w.key("hash");
  w.value(record["hash"]);
  w.end_object();
  return w.take();
}

// Three runs of one table: the second applied with one cell accepted and one
// rejected, then the first with nothing accepted, the third left open. The
// record keeps all three, the applied ones whole and in the order applied.
TEST_F(Road, RecordKeepsTheAppliedSetsWholeUnderTheSeal) {
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}});
  ok("log.import", {{"name", "ride.csv"}, {"text", ride_log()}});
  // Nothing is applied between the runs, so all three sets hold the same two changes against the
  // same unedited table and differ only in their ids.
  for (int run = 0; run < 3; ++run) ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}});
  decide(*this, "fuel-2", 1, 1, "accepted");
  decide(*this, "fuel-2", 2, 0, "rejected");
  EXPECT_EQ(ok("approval.apply", {{"id", "fuel-2"}})["applied"], 1);
  // Although fuel-2 has changed the table by now, this set is not refused as stale: with no
  // accepted change it writes nothing, yet it still counts as applied.
  EXPECT_EQ(ok("approval.apply", {{"id", "fuel-1"}})["applied"], 0);
  EXPECT_EQ(ok("table.copy_out", {{"slot", kSlot}})["text"],
            "RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n"
            "4000\t1000\t1076\t1000\r\n6000\t1000\t1000\t1000\r\n");

  const Json record = ok("session.export", {{"now_unix", 1765600000}});
  const Json& sets = record["approvals"];
  ASSERT_EQ(sets.size(), 3u) << write_json(sets);
  struct Expected {
    const char* id;
    bool applied;
    const char* statuses[2];
  };
  // Open sets come first, then the applied ones in the order they were applied, which is why
  // fuel-2 stands before fuel-1.
  const Expected expected[] = {{"fuel-3", false, {"pending", "pending"}},
                               {"fuel-2", true, {"accepted", "rejected"}},
                               {"fuel-1", true, {"pending", "pending"}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& set = sets[i];
    EXPECT_EQ(set["id"], expected[i].id);
    // An open set has no applied member at all, not one that is false.
    EXPECT_EQ(set.contains("applied"), expected[i].applied) << expected[i].id;
    if (expected[i].applied) {
      EXPECT_EQ(set["applied"], true);
    }
    ASSERT_EQ(set["changes"].size(), 2u) << expected[i].id;
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(set["changes"][c]["status"], expected[i].statuses[c]) << expected[i].id << " " << c;
    }
    // The proposed values stay in the record whatever was decided, so a reader can see what was
    // rejected as well.
    EXPECT_EQ(set["changes"][0]["proposed"], 1076.0);
    EXPECT_EQ(set["changes"][1]["proposed"], 924.0);
  }

  // The seal holds over what the rider saved, and no longer once an applied
  // change or the applied marker is altered.
  EXPECT_EQ(record["hash"], sha256_hex(declared_text(record)));
  // Each alteration works on a fresh copy and must change the hash by itself, so none can hide
  // behind another. In the calls below, a[1] is fuel-2 and a[2] is fuel-1.
  const auto broken = [&](const char* what, auto alter) {
    Json altered = record;
    alter(altered["approvals"]);
    EXPECT_NE(record["hash"], sha256_hex(declared_text(altered))) << what;
  };
  broken("a rejected change accepted", [](Json& a) { a[1]["changes"][1]["status"] = "accepted"; });
  broken("an accepted value moved", [](Json& a) { a[1]["changes"][0]["proposed"] = 1077.0; });
  broken("an applied change dropped", [](Json& a) { a[2]["changes"].erase(1); });
  broken("the marker dropped", [](Json& a) { a[2].erase("applied"); });
  broken("the order of applying swapped", [](Json& a) { std::swap(a[1], a[2]); });
}

TEST_F(Road, UnchangedTableCopiesOutByteForByte) {
  // Collects the features a rewrite would easily lose: a byte order mark, blank lines before and
  // after, semicolons with one trailing on each row, and decimal commas with differing numbers of
  // digits.
  const std::string text =
      "\xEF\xBB\xBF\r\nRPM;20;60;100;\r\n2000;1,5;2,25;3;\r\n4000;4;5;6,75;\r\n\r\n";
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "upper"}, {"text", text}});
  Json out = ok("table.copy_out", {{"slot", "unknown/fuel_iap/upper"}});
  EXPECT_EQ(out["text"], text);
  EXPECT_EQ(out["unchanged"], true);
  EXPECT_EQ(out["byte_identical_to_paste"], true);
  // Each successful copy-out adds an output, even when the text is the same as before; the refused
  // one below adds none.
  ok("table.copy_out", {{"slot", "unknown/fuel_iap/upper"}});
  EXPECT_EQ(state.outputs.size(), 2u);
  EXPECT_EQ(error("table.copy_out", {{"slot", "nope"}}), "No table pasted for nope");
  EXPECT_EQ(state.outputs.size(), 2u);
}

TEST_F(Road, DecimalCommaTableCopiesOutAfterItsLongIntegerChanged) {
  // A decimal comma, told only by the one long integer 1050; once smoothing
  // has changed that cell, the text alone would read as thousands groups
  // ("Output cell 1234 != approved 1.234" when the self-check detected the
  // layout afresh).
  const std::string text = "1,234\t2,345\t3,456\n4,567\t1050\t5,678\n6,789\t7,891\t8,912";
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", text}});
  // The rest of the test rests on this reading: 1,234 means 1.234 and not 1234. It comes from
  // 1050, a four-digit integer written without a grouping mark.
  ASSERT_TRUE(state.tables.at(kSlot).pasted.layout.decimal_comma);
  // A cap of 5% takes 1050 to 997.5, whose "997,500" alone reads as grouped.
  const Json config = {{"strength", 0.5},
                       {"passes", 2},
                       {"max_change_abs", 100},
                       {"max_change_pct", 5},
                       {"pin_edges", true}};
  // The neighbours are all below 9, so smoothing pulls the centre far down and the caps decide: 5%
  // of 1050 is 52.5, tighter than the absolute 100. With the edges pinned, the centre is the only
  // cell of a 3x3 table that can move, hence the single change.
  Json proposal = ok("smooth.propose", {{"slot", kSlot}, {"config", config}});
  const Json& changes = proposal["approval"]["changes"];
  ASSERT_EQ(changes.size(), 1u) << write_json(proposal);
  EXPECT_EQ(changes[0]["row"], 1);
  EXPECT_EQ(changes[0]["col"], 1);
  const std::string id = proposal["approval"]["id"].get<std::string>();
  decide(*this, id, 1, 1, "accepted");
  EXPECT_EQ(ok("approval.apply", {{"id", id}})["applied"], 1);

  Json out = ok("table.copy_out", {{"slot", kSlot}});
  ASSERT_TRUE(out["text"].is_string()) << write_json(out);
  const std::string written = out["text"].get<std::string>();
  // The new value takes the comma and the three decimals of the cells around it, and the other
  // cells keep their text.
  EXPECT_EQ(written, "1,234\t2,345\t3,456\n4,567\t997,500\t5,678\n6,789\t7,891\t8,912");
  EXPECT_EQ(out["unchanged"], false);

  // Read as WRT reads it in the rider's locale: the approved values.
  const TableSlot& slot = state.tables.at(kSlot);
  ASSERT_TRUE(slot.edited.has_value());
  // The format is handed over from the original paste and not detected again, since 1050, the cell
  // that gave it away, is no longer in the text.
  PasteParse back = parse_pasted_table_as(written, paste_format_of(slot.pasted.layout));
  // The message is built only when the check fails, and the variant then holds the error that
  // std::get asks for.
  ASSERT_TRUE(std::holds_alternative<ParsedTable>(back))
      << paste_error_text(std::get<PasteError>(back));
  // Compared without a tolerance: the written text must give back exactly the approved numbers.
  EXPECT_EQ(std::get<ParsedTable>(back).values, *slot.edited);
  EXPECT_EQ((*slot.edited)[0][0], 1.234);
  EXPECT_EQ((*slot.edited)[1][1], 997.5);
}

TEST_F(Road, StaleSetIsRefusedWholeAndStaysPending) {
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}});
  ok("log.import", {{"name", "ride.csv"}, {"text", ride_log()}});
  ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}});
  // Both sets are made from the same table, so both record 1000 as the old value of row 1, column
  // 1. Once fuel-1 has turned that cell into 1076, the change in fuel-2 no longer fits.
  ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}});
  decide(*this, "fuel-1", 1, 1, "accepted");
  decide(*this, "fuel-2", 1, 1, "accepted");
  decide(*this, "fuel-2", 2, 0, "accepted");
  ok("approval.apply", {{"id", "fuel-1"}});
  // A stale set is an ordinary reply with ok false and a list of violations, not an operation
  // error, so it is read through ok here.
  Json refused = ok("approval.apply", {{"id", "fuel-2"}});
  EXPECT_EQ(write_json(refused),
            R"({"ok":false,"violations":[{"col":1,"message":"Table changed since the suggestion )"
            R"(was made; re-run the analysis","row":1}]})");
  EXPECT_EQ((*state.tables.at(kSlot).edited)[2][0], 1000.0);  // the valid cell stayed too
  EXPECT_TRUE(state.approvals.contains("fuel-2"));

  // The reset drops the edits and the open sets, but what was applied stays on record.
  EXPECT_EQ(ok("approval.reset_table", {{"slot", kSlot}}), Json({{"ok", true}}));
  EXPECT_FALSE(state.tables.at(kSlot).edited.has_value());
  EXPECT_TRUE(state.approvals.empty());
  EXPECT_EQ(state.applied_sets.size(), 1u);
  EXPECT_EQ(error("approval.reset_table", {{"slot", "nope"}}), "No such table");
}

TEST_F(Road, ApprovalSetDecidesOneCellAtATime) {
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}});
  ok("log.import", {{"name", "ride.csv"}, {"text", ride_log()}});
  ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}});
  struct Case {
    Json args;
    const char* error;
  };
  // The cases also fix the order of the checks: a missing status is reported before an unknown
  // set, and an unknown set before anything about cells. The bulk members all and r0 are refused
  // for being present, even when they are false or null.
  const Case cases[] = {
      {{{"id", "nope"}, {"row", 1}, {"col", 1}},
       "bad 'status': invalid type: null, expected enum ApprovalStatus"},
      {{{"id", "nope"}, {"status", "accepted"}, {"row", 1}, {"col", 1}}, "No such approval set"},
      {{{"id", "fuel-1"}, {"status", "maybe"}, {"row", 1}, {"col", 1}},
       "bad 'status': unknown variant `maybe`, expected one of `pending`, `accepted`, `rejected`"},
      {{{"id", "fuel-1"}, {"status", "accepted"}, {"row", 1}, {"col", 1}, {"all", false}},
       "Approval is one cell at a time, by design: send row and col"},
      {{{"id", "fuel-1"}, {"status", "accepted"}, {"r0", nullptr}},
       "Approval is one cell at a time, by design: send row and col"},
      {{{"id", "fuel-1"}, {"status", "accepted"}, {"row", -1}, {"col", 1}},
       "bad 'row': invalid value: integer `-1`, expected usize"},
      {{{"id", "fuel-1"}, {"status", "accepted"}, {"row", 0}, {"col", 0}},
       "That cell has no suggested change"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error("approval.set", c.args), c.error) << write_json(c.args);
  // The status may also come as an object with the variant's name as its one key and null as the
  // value, and it then works like the plain text.
  Json set = ok("approval.set",
                {{"id", "fuel-1"}, {"status", {{"rejected", nullptr}}}, {"row", 1}, {"col", 1}});
  EXPECT_EQ(set["changes"][0]["status"], "rejected");
  // A decision can be taken back as long as the set has not been applied.
  EXPECT_EQ(
      ok("approval.set",
         {{"id", "fuel-1"}, {"status", "pending"}, {"row", 1}, {"col", 1}})["changes"][0]["status"],
      "pending");
  Json nothing = ok("approval.apply", {{"id", "fuel-1"}});
  EXPECT_EQ(nothing["applied"], 0);
  // Applying with nothing accepted still creates the edited table, equal to the pasted one, so
  // edited having a value does not mean that a cell changed.
  EXPECT_EQ(*state.tables.at(kSlot).edited, state.tables.at(kSlot).pasted.values);
}

TEST_F(Road, FuelAnalysisRefusals) {
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}});
  ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(35, 30)}});
  // Pasted without labels, so this fuel table has no axes and must be refused for that even when a
  // target is given.
  ok("table.paste",
     {{"table_id", "fuel_tps"}, {"instance", "lower"}, {"text", bare_table(3, 3, "900")}});
  struct Case {
    Json args;
    std::string error;
  };
  // No log is imported yet, so each case but the last shows a check that comes before the one for
  // logs. The target must be a number: 13 passes, while the text "13" counts as no target.
  const Case before_logs[] = {
      {{{"slot", "nope"}}, "No table pasted for nope"},
      {{{"slot", "unknown/ignition/-"}}, "Fuel analysis needs a fuel table"},
      {{{"slot", "unknown/fuel_tps/lower"}, {"target_afr", 13}},
       "This fuel table has no axis breakpoints yet. WRT copies values only; enter the RPM and "
       "load axes (or paste a table with labels) first."},
      {{{"slot", kSlot}}, "Give a target AFR table or a constant target"},
      {{{"slot", kSlot}, {"target_afr", "13"}}, "Give a target AFR table or a constant target"},
      {{{"slot", kSlot}, {"target_slot", "nope"}}, "No table pasted for nope"},
      {{{"slot", kSlot}, {"target_slot", "unknown/ignition/-"}},
       "unknown/ignition/- is not a Target AFR table; choose a Target AFR table as the target"},
      {{{"slot", kSlot}, {"target_afr", 30}},
       "Target AFR 30 is outside 10..17 AFR; give a target inside that range"},
      {{{"slot", kSlot}, {"target_afr", 13}}, "Import at least one WRT log (XML or CSV/TSV) first"},
  };
  for (const Case& c : before_logs)
    EXPECT_EQ(error("fuel.analyze", c.args), c.error) << write_json(c.args);

  // This log lacks two things: usable AFR data and an IAP channel. While it is the only log, the
  // AFR refusal comes first.
  ok("log.import", {{"name", "flat.csv"}, {"text", "Time,RPM,AFR\n0,4000,14.7\n0.02,4000,14.7\n"}});
  EXPECT_TRUE(error("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13}})
                  .starts_with("No usable AFR data in the imported log(s), so fuel suggestions "
                               "are impossible. AFR channel 'AFR' has no usable data"));
  ok("log.import", {{"name", "ride.csv"}, {"text", ride_log()}});
  // The second log brings usable AFR data, so the run gets further and stops at the missing IAP
  // channel. One unfit log refuses the whole analysis and is named, not silently left out.
  EXPECT_EQ(error("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13}}),
            "flat.csv: No IAP channel mapped");
  // A refused analysis leaves no trace: no open set, no id used up and no last run.
  EXPECT_TRUE(state.approvals.empty());
  EXPECT_EQ(state.next_id, 1u);
  EXPECT_FALSE(state.last_fuel_run.has_value());
}

}  // namespace
}  // namespace gearloom::testing
