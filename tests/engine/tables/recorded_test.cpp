// Tests of the recorded reference tables: the built-in document's content,
// reading a document, rendering a table through the paste parser, and the
// "table.load_recorded" load over the built-in document and over fixture
// documents of the tests' own.
#include "engine/tables/recorded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/sha256.h"
#include "engine/ops/recorded_load.h"
#include "engine/tables/grid_write.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

// Slot keys read variant/table id/instance, with "-" in the last place for a table that has no
// instance; a fuel table with instance "lower" becomes "A81/fuel_iap/lower" further down.
constexpr const char* kSlot = "A81/ignition/-";

// The row breakpoints, 35 of them in rising order and unevenly spaced. Tests rely on the
// positions: index 0 is 800, index 1 is 1100 and index 2 is 1200, and those numbers come back in
// replies and instructions.
const std::vector<double> kRpm = {800,   1100,  1200,  1300,  1400,  1600,  1800,  2000,  2200,
                                  2500,  3000,  3500,  4000,  4500,  5000,  5500,  6000,  6500,
                                  7000,  7500,  8000,  8500,  9000,  9500,  10000, 10500, 11000,
                                  11500, 12000, 12500, 13000, 13500, 14000, 14500, 15000};
// The column breakpoints, 30 of them, which makes a full grid 35 x 30 = 1050 cells. Index 19 is
// 41.9 and index 20 is 48.1, the two sides of the edge between unreadable and readable cells in
// row 800.
const std::vector<double> kTps = {1.0,  1.2,  1.5,  1.8,  2.3,  3.7,  4.8,  6.0,  7.2,  9.7,
                                  12.0, 15.0, 18.0, 21.0, 24.0, 27.0, 30.1, 33.1, 36.1, 41.9,
                                  48.1, 60.1, 72.0, 84.2, 90.0, 98.5, 98.7, 98.8, 99.0, 99.1};

// ---- Helpers ---------------------------------------------------------------------

// Rows written as JSON, so that NaN (null) compares equal to NaN.
std::string rows_text(const Rows& rows) { return write_json(Json(rows)); }

// The cells of a table row by row, none for null.
std::vector<std::optional<double>> flatten(const OptionalRows& values) {
  // Row-major order puts cell (r, c) of a 30-column table at index r * 30 + c. The shift check
  // between the two built-in tables needs this, because its offset of 20 runs across row ends.
  std::vector<std::optional<double>> cells;
  for (const auto& row : values) cells.insert(cells.end(), row.begin(), row.end());
  return cells;
}

// A rows x cols grid of JSON numbers `base + row + (col % 10) / 10`, with
// the first `nulls_in_first_row` cells of row 0 null.
Json grid_json(std::size_t rows, std::size_t cols, double base, std::size_t nulls_in_first_row) {
  // The tenths repeat every ten columns while each row adds one. With base 10, cell (1, 0) is
  // 11.0, cell (1, 29) is 11.9 and cell (34, 29) is 44.9. Nulls go into row 0 alone, so a count of
  // `cols` or more makes that whole row null.
  Json grid = Json::array();
  for (std::size_t r = 0; r < rows; ++r) {
    Json row = Json::array();
    for (std::size_t c = 0; c < cols; ++c) {
      if (r == 0 && c < nulls_in_first_row) {
        row.push_back(nullptr);
      } else {
        row.push_back(base + static_cast<double>(r) + static_cast<double>(c % 10) / 10.0);
      }
    }
    grid.push_back(std::move(row));
  }
  return grid;
}

// A complete table object over `values`, with conf and counts to match.
Json table_json(const std::string& table_id, const Json& values) {
  // Both conf and counts are derived from the nulls in `values`, so they agree with the grid at
  // the moment of the call. A test that edits `values` afterwards leaves them as they were.
  Json conf = Json::array();
  std::size_t read = 0;
  std::size_t unreadable = 0;
  for (const Json& row : values) {
    Json conf_row = Json::array();
    for (const Json& cell : row) {
      conf_row.push_back(cell.is_null() ? "unreadable" : "ok_both");
      // The conditional yields one of the two counters itself, not a copy, so the increment lands
      // on whichever one was picked.
      ++(cell.is_null() ? unreadable : read);
    }
    conf.push_back(std::move(conf_row));
  }
  // The axes are the full 35 and 30 breakpoints whatever the size of `values`, so a 2 x 3 grid
  // still carries long axes. The row axis has a name and the column axis has none, and the reader
  // has to accept both forms.
  return {{"table_id", table_id},
          {"wrt_name", "Test Maps > Test Map"},
          {"variant", "A81"},
          {"source", "fixture recording"},
          {"decimals", 1},
          {"row_axis", {{"name", "RPM"}, {"values", kRpm}, {"source", "rpm header"}}},
          {"col_axis", {{"values", kTps}, {"source", "tps header"}}},
          {"values", values},
          {"conf", conf},
          {"counts", {{"ok_both", read}, {"unreadable", unreadable}}},
          {"unreadable_note", "fixture unreadable note"},
          {"offset_note", "fixture offset note"},
          {"instance", nullptr}};
}

std::string document_text(const Json& tables) {
  // Fixture documents go through real text, so they take the same reading path as any other
  // document and have bytes to fingerprint.
  return write_json({{"schema", "zavri.recorded-tables/1"}, {"tables", tables}});
}

RecordedDocument read_fixture(const Json& tables) {
  // A fatal assertion needs a function that returns void, so a bad fixture is reported with
  // ADD_FAILURE and an empty document is returned. The test then carries on and normally fails
  // again on the missing table.
  Result<RecordedDocument> document = read_recorded_document(document_text(tables));
  if (!document) ADD_FAILURE() << "fixture does not read: " << document.error();
  return document ? std::move(document).value() : RecordedDocument{};
}

// The reference returned points into `document`, so the caller must keep that document alive while
// using it.
const RecordedTable& table_named(const RecordedDocument& document, std::string_view id) {
  const RecordedTable* table = find_recorded_table(document.tables, id);
  if (table == nullptr) ADD_FAILURE() << "no table " << id;
  // Static, so that the fallback reference stays valid after the return. The failure is already
  // recorded by then, and the empty table only lets the caller continue.
  static const RecordedTable kNone;
  return table != nullptr ? *table : kNone;
}

// The kind is ignition whatever slot is passed, so an approval for a fuel slot differs from one
// for an ignition slot by its slot and id alone. One default change keeps the set from being
// empty.
ApprovalSet approval_for(std::string id, std::string slot) {
  ApprovalSet set;
  set.id = std::move(id);
  set.slot = std::move(slot);
  set.kind = TableKind::ignition;
  set.changes.push_back(CellChange{});
  return set;
}

// ---- The built-in document ---------------------------------------------------------

TEST(RecordedDocument, BuiltInHoldsTheKnownCellsAndNullsEverywhereElse) {
  const RecordedDocument document = read_embedded_recorded_document();
  // Fatal, because both tables are reached by index just below.
  ASSERT_EQ(document.tables.size(), 2u);
  EXPECT_EQ(document.sha256, sha256_hex(embedded_recorded_text()));
  const RecordedTable& ignition = document.tables[0];
  const RecordedTable& maps2 = document.tables[1];
  EXPECT_EQ(ignition.table_id, "ignition");
  EXPECT_EQ(ignition.instance, std::nullopt);
  EXPECT_EQ(ignition.wrt_name, "Ignition Maps > Ignition Map");
  EXPECT_EQ(maps2.table_id, "ignition_maps2");
  EXPECT_EQ(maps2.instance, "neutral");
  EXPECT_EQ(maps2.wrt_name, "Ignition Maps 2 > Neutral/Clutch In");

  // Checks what the two tables have in common. The offset note and the source are compared with
  // those of the first table, so these two lines say something only on the second pass.
  for (const RecordedTable* table : {&ignition, &maps2}) {
    SCOPED_TRACE(table->table_id);
    EXPECT_EQ(table->variant, "A81");
    EXPECT_EQ(table->decimals, 1u);
    EXPECT_EQ(table->row_axis.values, kRpm);
    EXPECT_EQ(table->col_axis.values, kTps);
    EXPECT_EQ(table->row_axis.source, "WRT row header (exact integers)");
    EXPECT_EQ(table->offset_note, ignition.offset_note);
    EXPECT_EQ(table->source, ignition.source);
    ASSERT_EQ(table->values.size(), 35u);
    ASSERT_EQ(table->conf.size(), 35u);
    // Counts the confidence words again from the cells. The stored counts must equal this object
    // exactly, so a word with a stored count of zero that appears in no cell would fail the
    // comparison too.
    Json tally = Json::object();
    for (std::size_t r = 0; r < 35; ++r) {
      ASSERT_EQ(table->values[r].size(), 30u) << "row " << r;
      ASSERT_EQ(table->conf[r].size(), 30u) << "row " << r;
      for (std::size_t c = 0; c < 30; ++c) {
        const std::optional<double>& cell = table->values[r][c];
        // Holds in both directions: a null cell must be marked "unreadable", and a cell with a
        // number must carry some other word.
        EXPECT_EQ(!cell, table->conf[r][c] == "unreadable") << r << "," << c;
        if (cell) {
          // 9.2 and 47.8 are the lowest and highest readings, and both occur in the cells pinned
          // below. A number outside them is a reading error or a changed document.
          EXPECT_TRUE(*cell >= 9.2 && *cell <= 47.8) << r << "," << c << ": " << *cell;
        }
        const std::string& conf = table->conf[r][c];
        tally[conf] = tally.value(conf, 0) + 1;
      }
    }
    EXPECT_EQ(table->counts, tally);
  }

  using Cells = std::vector<std::optional<double>>;
  // Twenty empty cells, then resize fills indexes 20 to 29 with 9.2, which gives the expected row
  // for 800 rpm.
  Cells row0(20, std::nullopt);
  row0.resize(30, 9.2);
  EXPECT_EQ(ignition.values[0], row0);
  EXPECT_EQ(ignition.values[1],
            Cells({10.0, 10.0, 10.0, 10.0, 10.1, 10.1, 10.2, 10.3, 10.4, 10.5,
                   10.5, 10.4, 10.3, 10.2, 10.0, 9.9,  9.7,  9.6,  9.5,  9.5,
                   9.5,  9.8,  9.9,  10.2, 10.0, 10.4, 10.1, 10.0, 10.0, 10.0}));
  EXPECT_EQ(ignition.values[34],
            Cells({40.3, 40.4, 40.5, 40.8, 41.3, 42.7, 43.7, 44.7, 45.5, 46.7,
                   47.3, 47.6, 47.3, 46.7, 45.9, 44.9, 44.0, 43.2, 42.5, 41.4,
                   40.6, 39.3, 38.4, 37.9, 37.8, 38.1, 38.2, 38.3, 38.4, 38.4}));
  // Rows 27 to 30 are 11500 to 13000 rpm and column 11 is 15.0, where the map reaches its highest
  // value.
  for (std::size_t r : {27, 28, 29, 30}) EXPECT_EQ(ignition.values[r][11], 47.8) << r;
  EXPECT_EQ(ignition.values[28][29], 38.4);
  // The 75 readable cells are 10 in row 0, 30 each in rows 1 and 34, the four cells of 47.8 and
  // the single 38.4. That leaves 1050 - 75 = 975 empty ones.
  EXPECT_EQ(list_empty_cells(ignition.values).size(), 975u);

  // Ignition Maps 2 is the Ignition Map shifted by 20 cells, then 20 cells of its own.
  const Cells ign = flatten(ignition.values);
  const Cells shifted = flatten(maps2.values);
  // Cell i of the second table equals cell i + 20 of the first, nulls included. Its cell (0, 0) is
  // thus the first table's (0, 20), 9.2, and its cell (0, 10) is the first table's (1, 0), 10.0.
  // Adding 20 on the left avoids an unsigned subtraction and stops after 1030 cells, leaving the
  // last 20 for the next check.
  for (std::size_t i = 0; i + 20 < ign.size(); ++i) EXPECT_EQ(shifted[i], ign[i + 20]) << i;
  EXPECT_EQ(Cells(shifted.end() - 20, shifted.end()),
            Cells({10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.4, 10.3,  //
                   10.2, 9.9,  9.6,  9.4,  9.4,  9.3,  9.3,  9.2,  9.2,  9.2}));

  // The prefix names the same columns 0 to 19 that are empty in row 0, so the note shown to the
  // user agrees with the cells.
  EXPECT_EQ(ignition.unreadable_note.substr(0, 22), "Row 800 columns 0-19: ");
  EXPECT_EQ(maps2.unreadable_note.substr(0, 6), "None. ");
  EXPECT_NE(ignition.source.find("not available"), std::string::npos);
}

// ---- Reading ------------------------------------------------------------------------

TEST(RecordedDocument, ReadsTablesAndRefusesTheBrokenOnes) {
  struct Case {
    const char* name;
    const char* key;
    Json value;         // discarded: the key is removed
    const char* error;  // empty: reads
  };
  // A discarded value marks removal because JSON null is a legitimate value for a key and could
  // not be told apart from "set this key to null".
  const Json removed(Json::value_t::discarded);
  // Each row changes one key of a table that otherwise reads, so the expected message has a single
  // cause. The accepted rows show that an absent instance is allowed, that unknown keys are
  // skipped and that counts may have any shape, while a missing counts key is still refused.
  const Case cases[] = {
      {"instance absent", "instance", removed, ""},
      {"instance text", "instance", "neutral", ""},
      {"unknown key skipped", "ecu", "38770-MKR-A81", ""},
      {"counts any value", "counts", Json::array({1, 2}), ""},
      {"missing offset_note", "offset_note", removed, "missing field `offset_note`"},
      {"missing counts", "counts", removed, "missing field `counts`"},
      {"instance number", "instance", 5, "invalid type: integer `5`, expected a string"},
      {"negative decimals", "decimals", -1, "invalid value: integer `-1`, expected u64"},
      {"text cell", "values", Json::array({Json::array({1.0, "x"})}),
       "invalid type: string \"x\", expected f64"},
      {"axis without source", "row_axis", Json({{"values", kRpm}}), "missing field `source`"},
      {"axis not an object", "col_axis", kTps, "invalid type: sequence, expected struct RecAxis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one edit does not carry over into the next.
    Json table = table_json("ignition", grid_json(2, 3, 10.0, 0));
    if (c.value.is_discarded()) {
      table.erase(c.key);
    } else {
      table[c.key] = c.value;
    }
    Result<RecordedTable> read = read_recorded_table(table);
    // Tests the first character and not the pointer: an empty message means the table must read.
    if (*c.error != '\0') {
      // A table that reads against expectation shows up as "read" in the failure, and error() is
      // not called on a success.
      EXPECT_EQ(read ? std::string("read") : read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    const std::string key = c.key;
    if (key == "instance") {
      EXPECT_EQ(read.value().instance,
                c.value.is_string() ? std::optional<std::string>(c.value) : std::nullopt);
    }
    if (key == "counts") {
      // Counts are kept exactly as given, here the array [1, 2], and are not checked against conf.
      EXPECT_EQ(read.value().counts, c.value);
    }
  }

  struct DocumentCase {
    const char* text;
    const char* error;
  };
  // Written as raw text because a Json object holds each key once and could not express the
  // duplicated `tables`.
  const DocumentCase documents[] = {
      {R"({"tables": [], "tables": []})", "duplicate field `tables`"},
      {R"({"schema": "zavri.recorded-tables/1"})", "missing field `tables`"},
      {R"([])", "invalid type: sequence, expected struct RecordedDocument"},
      {R"({"tables": [7]})", "invalid type: integer `7`, expected struct RecordedTable"},
  };
  for (const DocumentCase& d : documents) {
    Result<RecordedDocument> read = read_recorded_document(d.text);
    EXPECT_EQ(read ? std::string("read") : read.error(), d.error) << d.text;
  }
  // Only the refusal of cut-off JSON is checked, not the wording of its message.
  EXPECT_FALSE(read_recorded_document("{\"tables\": [").ok());
}

TEST(RecordedDocument, FingerprintIsOfTheWholeTextAndLookupIsExact) {
  // The id "a" is used twice, with first cells 1.0 and 3.0, to show which of two equal ids a
  // lookup returns.
  const std::string text = document_text(Json::array({table_json("a", grid_json(1, 1, 1.0, 0)),
                                                      table_json("b", grid_json(1, 1, 2.0, 0)),
                                                      table_json("a", grid_json(1, 1, 3.0, 0))}));
  const Result<RecordedDocument> read = read_recorded_document(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().sha256, sha256_hex(text));
  // A trailing newline changes nothing in the parsed content but does change the hash, so the
  // fingerprint covers the raw bytes and not a rewritten form of the document.
  EXPECT_EQ(read_recorded_document(text + "\n").value().sha256, sha256_hex(text + "\n"));
  EXPECT_EQ(table_named(read.value(), "a").values[0][0], 1.0);  // the first of two
  EXPECT_EQ(find_recorded_table(read.value().tables, "A"), nullptr);
}

TEST(RecordedCells, EmptyCellsRowByRowLeftToRight) {
  // The empty middle row adds no cells but still counts as row 1, so the gaps in the last row are
  // reported under row 2.
  const OptionalRows values = {{1.0, std::nullopt}, {}, {std::nullopt, std::nullopt, 2.0}};
  EXPECT_EQ(list_empty_cells(values), (std::vector<CellPos>{{0, 1}, {2, 0}, {2, 1}}));
  EXPECT_TRUE(list_empty_cells({{1.0}}).empty());
}

// ---- Rendering -----------------------------------------------------------------------

RecordedTable table_of(OptionalRows values, std::uint64_t decimals) {
  // Rendering is tested with values and decimals alone; the other fields keep their defaults.
  RecordedTable table;
  table.values = std::move(values);
  table.decimals = decimals;
  return table;
}

TEST(RecordedRender, ReadsBackAsABarePasteWithUnreadableCellsNaN) {
  // 9.25 is exact in binary and lies halfway, so one decimal gives 9.2 by rounding to even. -0.04
  // rounds to zero and must be written without a minus sign. The parsed numbers come from the
  // written text, so the lost digits do not return.
  const auto rendered =
      render_recorded_as_paste(table_of({{std::nullopt, 9.25, 10.0}, {-0.04, 1.0, 47.8}}, 1));
  // The streamed message is evaluated only on failure, when the variant does hold the string; on
  // success that std::get would throw.
  ASSERT_TRUE(std::holds_alternative<ParsedTable>(rendered)) << std::get<std::string>(rendered);
  const ParsedTable& parsed = std::get<ParsedTable>(rendered);
  EXPECT_EQ(parsed.rows, 2u);
  EXPECT_EQ(parsed.cols, 3u);
  EXPECT_EQ(rows_text(parsed.values), "[[null,9.2,10.0],[0.0,1.0,47.8]]");
  const PasteLayout& layout = parsed.layout;
  EXPECT_EQ(layout.raw,
            (std::vector<std::vector<std::string>>{{"", "9.2", "10.0"}, {"0.0", "1.0", "47.8"}}));
  EXPECT_EQ(layout.kind, PasteKind::Bare);
  EXPECT_EQ(layout.delimiter, '\t');
  EXPECT_EQ(layout.line_ending, LineEnding::CrLf);
  EXPECT_TRUE(layout.trailing_newline);
  EXPECT_EQ(layout.decimals, 1u);
  EXPECT_FALSE(layout.decimal_comma || layout.bom);
  EXPECT_FALSE(layout.header_row || layout.header_col || layout.corner || layout.thousands);
  EXPECT_EQ(layout.trailing_delim, std::vector<bool>(2, false));
  EXPECT_EQ(layout.leading_blank_lines + layout.trailing_blank_lines, 0u);
  EXPECT_FALSE(parsed.row_axis || parsed.col_axis);
}

TEST(RecordedRender, WritesTheTablesDecimalsOrAnswersTheParsersMessage) {
  struct Case {
    const char* name;
    OptionalRows values;
    std::uint64_t decimals;
    const char* raw_or_error;  // the first cell's raw text, or the error
  };
  // Errors come back in the parser's own words, with rows counted from one: the short row at index
  // 1 is "row 2". A table with no rows gives the empty clipboard message. The decimals limit is
  // checked one step past the maximum, at 65536.
  const Case cases[] = {
      {"zero decimals round to even", {{2.5}}, 0, "2"},
      {"three decimals", {{1.0, std::nullopt}}, 3, "1.000"},
      {"ragged rows",
       {{1.0, 2.0}, {3.0}},
       1,
       "This row has 1 cells but row 1 has 2. Copy the whole table from WRT again (Ctrl+A, then "
       "Ctrl+C) (row 2)"},
      {"no rows",
       {},
       1,
       "Clipboard is empty. In WRT select the table (Ctrl+A) and copy it (Ctrl+C)."},
      {"too many decimals", {{1.0}}, kMaxWriteDecimals + 1, "Too many decimals to write (65536)"},
  };
  for (const Case& c : cases) {
    const auto rendered = render_recorded_as_paste(table_of(c.values, c.decimals));
    // Puts the raw text and the error into one string, so a case that takes the wrong branch fails
    // with a readable difference.
    const std::string got = std::holds_alternative<ParsedTable>(rendered)
                                ? std::get<ParsedTable>(rendered).layout.raw[0][0]
                                : std::get<std::string>(rendered);
    EXPECT_EQ(got, c.raw_or_error) << c.name;
  }
}

// ---- The operation over the built-in document --------------------------------------------

using LoadRecorded = EngineTest;

TEST_F(LoadRecorded, WrongVariantIsRefusedAndChangesNothing) {
  // This approval sits in the slot that the unset variant would form, so a load that dropped
  // approvals before checking the variant would be caught here.
  state.approvals.emplace("ign-1", approval_for("ign-1", "unknown/ignition/-"));
  EXPECT_EQ(error("table.load_recorded"),
            "The recorded Ignition Maps > Ignition Map is from ECU variant A81; set the ECU "
            "variant to A81 first (current: unknown)");
  state.variant = "A31";
  EXPECT_EQ(error("table.load_recorded", {{"table_id", "ignition"}}),
            "The recorded Ignition Maps > Ignition Map is from ECU variant A81; set the ECU "
            "variant to A81 first (current: A31)");
  // Covers both refusals above, the one under the unset variant and the one under A31.
  EXPECT_TRUE(state.tables.empty());
  EXPECT_TRUE(state.ignition_base.empty());
  EXPECT_EQ(state.approvals.size(), 1u);
}

TEST_F(LoadRecorded, RefusesTablesItCannotLoad) {
  const RecordedDocument document = read_embedded_recorded_document();
  const RecordedTable& maps2 = table_named(document, "ignition_maps2");
  const std::string reference_only = maps2.wrt_name + " is reference only: " + maps2.offset_note;
  struct Case {
    const char* variant;
    Json args;
    std::string error;
  };
  // The first two rows expect the same answer under different variants, which shows that
  // "reference only" is decided before the variant is compared. Lookup is exact, so "Ignition" is
  // not found.
  const Case cases[] = {
      {"unknown", {{"table_id", "ignition_maps2"}}, reference_only},
      {"A81", {{"table_id", "ignition_maps2"}}, reference_only},
      {"A81", {{"table_id", "fuel_iap"}}, "No recorded values for 'fuel_iap'"},
      {"A81", {{"table_id", "Ignition"}}, "No recorded values for 'Ignition'"},
  };
  for (const Case& c : cases) {
    state.variant = c.variant;
    EXPECT_EQ(error("table.load_recorded", c.args), c.error) << write_json(c.args);
  }
  EXPECT_TRUE(state.tables.empty());
}

TEST_F(LoadRecorded, LoadsTheBuiltInIgnitionMapUnderTheVariant) {
  // Set through the operation and not by assignment, so this test follows the path a user takes.
  ok("garage.set_variant", {{"variant", "A81"}});
  const Json reply = ok("table.load_recorded");
  const RecordedDocument document = read_embedded_recorded_document();
  const RecordedTable& recorded = table_named(document, "ignition");
  EXPECT_EQ(reply["accepted"], true);
  EXPECT_EQ(reply["slot"], kSlot);
  EXPECT_EQ(reply["rows"], 35);
  EXPECT_EQ(reply["cols"], 30);
  EXPECT_EQ(reply["counts"], recorded.counts);
  EXPECT_EQ(reply["source"], recorded.source);
  EXPECT_EQ(reply["offset_note"], recorded.offset_note);
  EXPECT_EQ(reply["unreadable_note"], recorded.unreadable_note);
  // Ties the length of the reply's list to the recorded count. Fatal, because entries 0 and 20 are
  // read next.
  ASSERT_EQ(reply["unreadable"].size(), recorded.counts["unreadable"].get<std::size_t>());
  EXPECT_EQ(write_json(reply["unreadable"][0]), R"({"col":0,"row":0,"rpm":800.0,"tps":1.0})");
  // Row 0 supplies entries 0 to 19 and row 1 is fully readable, so entry 20 is the first cell of
  // row 2, at 1200 rpm.
  EXPECT_EQ(write_json(reply["unreadable"][20]), R"({"col":0,"row":2,"rpm":1200.0,"tps":1.0})");

  ASSERT_TRUE(state.tables.contains(kSlot));
  const TableSlot& slot = state.tables.at(kSlot);
  EXPECT_EQ(slot.table_id, "ignition");
  EXPECT_EQ(slot.instance, std::nullopt);
  EXPECT_EQ(slot.sha256, sha256_hex(embedded_recorded_text()));
  EXPECT_FALSE(slot.edited);
  ASSERT_TRUE(slot.axes);
  EXPECT_EQ(slot.axes->row, kRpm);
  EXPECT_EQ(slot.axes->col, kTps);
  EXPECT_EQ(slot.axes->source,
            "WRT recording: RPM WRT row header (exact integers); TPS " + recorded.col_axis.source);
  // Columns 19 and 20 lie on either side of the unreadable edge: NaN with an empty raw text, then
  // 9.2 with its text.
  EXPECT_TRUE(std::isnan(slot.pasted.values[0][19]));
  EXPECT_EQ(slot.pasted.layout.raw[0][19], "");
  EXPECT_EQ(slot.pasted.values[0][20], 9.2);
  EXPECT_EQ(slot.pasted.layout.raw[0][20], "9.2");
  ASSERT_TRUE(state.ignition_base.contains(kSlot));
  // Compared as text because the map contains NaN, and NaN is not equal to itself.
  EXPECT_EQ(rows_text(state.ignition_base.at(kSlot)), rows_text(slot.pasted.values));

  // Row 800 is unreadable, row 1100 readable, row 1200 not carried.
  EXPECT_EQ(error("table.copy_out", {{"slot", kSlot}}),
            "Row 3 has unreadable cells below readable rows; paste this table from WRT first");
  // The refusal names row 3 counted from one, which is index 2. Unreadable rows can be left out at
  // the top only, and a refused copy must not record an output.
  EXPECT_TRUE(state.outputs.empty());
}

// Covers an absent id, a null id, a numeric id and arguments that are null as a whole.
TEST_F(LoadRecorded, TableIdThatIsNotTextMeansIgnition) {
  state.variant = "A81";
  for (const Json& args :
       {Json::object(), Json({{"table_id", nullptr}}), Json({{"table_id", 5}}), Json(nullptr)}) {
    EXPECT_EQ(ok("table.load_recorded", args)["slot"], kSlot) << write_json(args);
  }
}

// ---- The operation over fixture documents ---------------------------------------------------

class LoadRecordedFixture : public EngineTest {
 public:
  // The fixture tables are built for A81, so the variant check passes in every test of this class.
  LoadRecordedFixture() { state.variant = "A81"; }

  // Calls the load function directly, because the operation reads the built-in document. The state
  // is the fixture's own, so a later table.copy_out sees what was loaded.
  Result<Json> load(const Json& tables, std::string_view table_id = "ignition") {
    return load_recorded_table(state, read_fixture(tables), table_id);
  }
};

TEST_F(LoadRecordedFixture, UnreadableFirstRowCopiesOutTheOther34Rows) {
  // Row 0 has 20 nulls and 10 readable cells. It is left out as a whole, so its readable cells are
  // not copied either.
  const Result<Json> reply =
      load(Json::array({table_json("ignition", grid_json(35, 30, 10.0, 20))}));
  ASSERT_TRUE(reply) << reply.error();
  const Json& unreadable = reply.value()["unreadable"];
  ASSERT_EQ(unreadable.size(), 20u);
  for (std::size_t c = 0; c < 20; ++c) {
    EXPECT_EQ(unreadable[c], Json({{"col", c}, {"row", 0}, {"rpm", 800.0}, {"tps", kTps[c]}}));
  }
  // 35 x 30 = 1050 cells, less the 20 nulls, gives 1030.
  EXPECT_EQ(reply.value()["counts"], Json({{"ok_both", 1030}, {"unreadable", 20}}));

  const Json out = ok("table.copy_out", {{"slot", kSlot}});
  EXPECT_EQ(out["partial"], true);
  EXPECT_EQ(out["skipped_rows"], 1);
  // first_row counts from zero, so 1 is the row the instructions call "row 2", at 1100 rpm.
  EXPECT_EQ(out["first_row"], 1);
  EXPECT_EQ(out["byte_identical_to_paste"], false);
  // No cell was edited, so the output is unchanged even though the missing top row keeps it from
  // matching the paste byte for byte.
  EXPECT_EQ(out["unchanged"], true);
  EXPECT_EQ(out["instructions"],
            "Partial table: the top 1 row(s) were unreadable in the recording and are left out. "
            "In WRT open the same table, click the Values tab, select the cell at 1100 rpm, 1 % "
            "(row 2, first column), press Ctrl+V, check the top row was not touched, then save "
            "and flash in WRT.");
  const std::string text = out["text"];
  // Row 1 is 10 + 1 plus the tenths of each column. The closing tab shows that the row goes on
  // past its tenth cell.
  const std::string row1 = "11.0\t11.1\t11.2\t11.3\t11.4\t11.5\t11.6\t11.7\t11.8\t11.9\t";
  const std::string row34_end = "\t44.5\t44.6\t44.7\t44.8\t44.9\r\n";
  EXPECT_EQ(text.substr(0, row1.size()), row1);
  EXPECT_EQ(text.substr(text.size() - row34_end.size()), row34_end);
  std::size_t lines = 0;
  // Steps over both characters of each line ending. The text ends in one, so the count equals the
  // number of rows, 35 - 1 = 34.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 34u);
  ASSERT_EQ(state.outputs.size(), 1u);
  EXPECT_EQ(state.outputs[0].name, std::string("out:") + kSlot);
  EXPECT_EQ(state.outputs[0].sha256, sha256_hex(text));
}

TEST_F(LoadRecordedFixture, SecondLoadReplacesTheSlotKeepsThePinnedBaseDropsItsApprovals) {
  ASSERT_TRUE(load(Json::array({table_json("ignition", grid_json(35, 30, 10.0, 0))})));
  // A copy, because the second load replaces the slot these values live in.
  const Rows first = state.tables.at(kSlot).pasted.values;
  state.approvals.emplace("ign-1", approval_for("ign-1", kSlot));
  // Same kind as the other two approvals but another slot, so its survival shows that approvals
  // are dropped by slot.
  state.approvals.emplace("ign-2", approval_for("ign-2", "A81/fuel_iap/lower"));
  state.approvals.emplace("ign-3", approval_for("ign-3", kSlot));

  ASSERT_TRUE(load(Json::array({table_json("ignition", grid_json(35, 30, 20.0, 0))})));
  EXPECT_EQ(state.tables.at(kSlot).pasted.values[0][0], 20.0);
  // The base still has the values of the first load, starting at 10.0, while the slot now starts
  // at 20.0.
  EXPECT_EQ(rows_text(state.ignition_base.at(kSlot)), rows_text(first));
  ASSERT_EQ(state.approvals.size(), 1u);
  EXPECT_EQ(state.approvals.begin()->first, "ign-2");
}

TEST_F(LoadRecordedFixture, OnlyIgnitionTablesPinABaseMap) {
  Json fuel = table_json("fuel_iap", grid_json(35, 30, 1000.0, 0));
  // The instance becomes the last part of the slot key, in place of the "-".
  fuel["instance"] = "lower";
  const Result<Json> reply = load(Json::array({fuel}), "fuel_iap");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply.value()["slot"], "A81/fuel_iap/lower");
  // With nothing unreadable the reply holds an empty array, not null or a missing key.
  EXPECT_EQ(reply.value()["unreadable"], Json::array());
  EXPECT_EQ(state.tables.at("A81/fuel_iap/lower").instance, "lower");
  EXPECT_TRUE(state.ignition_base.empty());
}

TEST_F(LoadRecordedFixture, FailuresChangeNothing) {
  state.approvals.emplace("ign-1", approval_for("ign-1", kSlot));
  Json ragged = table_json("ignition", grid_json(2, 3, 10.0, 0));
  // Leaves the second row with two cells while conf keeps three. The document still reads, and the
  // failure comes later, when the table is rendered.
  ragged["values"][1].erase(2);
  struct Case {
    const char* name;
    Json tables;
    const char* error;
  };
  const Case cases[] = {
      {"ragged rows", Json::array({ragged}),
       "This row has 2 cells but row 1 has 3. Copy the whole table from WRT again (Ctrl+A, then "
       "Ctrl+C) (row 2)"},
      {"no such table", Json::array(), "No recorded values for 'ignition'"},
  };
  for (const Case& c : cases) {
    const Result<Json> reply = load(c.tables);
    EXPECT_EQ(reply ? std::string("loaded") : reply.error(), c.error) << c.name;
  }
  // Neither failure may store a table, pin a base or drop the approval already held for the same
  // slot.
  EXPECT_TRUE(state.tables.empty());
  EXPECT_TRUE(state.ignition_base.empty());
  EXPECT_EQ(state.approvals.size(), 1u);
}

// The grid is 2 x 3 with one null at (0, 0). The column axis is emptied, so that cell has no tps,
// while rpm is still found as 800. A short axis does not stop the load.
TEST_F(LoadRecordedFixture, BreakpointsTheAxesLackAreNull) {
  Json short_axes = table_json("ignition", grid_json(2, 3, 10.0, 1));
  short_axes["col_axis"]["values"] = Json::array();
  const Result<Json> reply = load(Json::array({short_axes}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(write_json(reply.value()["unreadable"]),
            R"([{"col":0,"row":0,"rpm":800.0,"tps":null}])");
}

}  // namespace
}  // namespace gearloom::testing
