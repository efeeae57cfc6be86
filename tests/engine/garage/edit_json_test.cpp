// Field edits read from the page's JSON and written back.
#include "engine/garage/edit_json.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Reads field edits from JSON, as an object or as an array by position, and writes them back as
// objects. read_edit handles one edit and read_edits a list, where a single bad edit refuses the
// whole list. The table pairs a value with the expected error or the expected edit, and the error
// texts are compared in full. The last tests follow write_edits to its text and back through the
// reader, so the two directions must agree on member names and on the stamp.
TEST(ReadEdit, ObjectAndArrayFormsAndTheirErrors) {
  struct Case {
    const char* value;
    const char* error;  // nullptr: reads as {"bike", "name", value}
    // Null unless a case sets it, since an edit without a value reads as one with the value null.
    Json read_value = nullptr;
  };
  // An array may leave out the value but not the key, so two elements read and one does not,
  // though the message speaks of 3. Elements are judged from the left: [7] is refused for the kind
  // of its first element before its length matters. Unknown members such as note are skipped, and
  // the stamp limit of 9007199254740992 is itself still accepted.
  const Case cases[] = {
      {R"({"ns": "bike", "key": "name"})", nullptr},
      {R"(["bike", "name"])", nullptr},
      {R"({"ns": "bike", "key": "name", "value": 5, "note": "x"})", nullptr, 5},
      {R"(["bike", "name", {"a": 1}])", nullptr, {{"a", 1}}},
      {R"(["bike"])", "invalid length 1, expected struct Edit with 3 elements"},
      {R"([])", "invalid length 0, expected struct Edit with 3 elements"},
      {R"(["bike", "name", 1, 2])", "invalid length 4, expected fewer elements in array"},
      {R"([7])", "invalid type: integer `7`, expected a string"},
      {R"({"ns": 7, "key": "name", "value": 1})", "invalid type: integer `7`, expected a string"},
      {R"({"ns": "bike", "key": null})", "invalid type: null, expected a string"},
      {R"({"key": "name"})", "missing field `ns`"},
      {R"({"ns": "bike"})", "missing field `key`"},
      {R"("bike")", "invalid type: string \"bike\", expected struct Edit"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Edit"},
      {R"(null)", "invalid type: null, expected struct Edit"},
      {R"({"ns": "bike", "key": "name", "made": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"ns": "bike", "key": "name", "made": 1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"ns": "bike", "key": "name", "made": "5"})", "invalid type: string \"5\", expected u64"},
      // No clock gives a stamp past 2^53 µs (the year 2255): such a stamp
      // is no act's, and the list it stands in is set aside.
      {R"({"ns": "bike", "key": "name", "made": 9007199254740992})", nullptr},
      {R"({"ns": "bike", "key": "name", "made": 9007199254740993})",
       "invalid value: integer `9007199254740993`, expected a stamp no later than "
       "9007199254740992"},
      {R"({"ns": "bike", "key": "name", "made": 9223372036854775807})",
       "invalid value: integer `9223372036854775807`, expected a stamp no later than "
       "9007199254740992"},
      {R"({"ns": "bike", "key": "name", "made": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected a stamp no later than "
       "9007199254740992"},
      {R"({"ns": "bike", "key": "name", "made": 1e30})",
       "invalid type: floating point `1000000000000000000000000000000.0`, expected u64"},
  };
  for (const Case& c : cases) {
    const Result<Edit> edit = read_edit(Json::parse(c.value));
    if (c.error != nullptr) {
      ASSERT_FALSE(edit) << c.value;
      EXPECT_EQ(edit.error(), c.error) << c.value;
      // A refused value has no edit to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(edit) << c.value << ": " << edit.error();
    EXPECT_EQ(edit.value().ns, "bike");
    EXPECT_EQ(edit.value().key, "name");
    EXPECT_EQ(edit.value().value, c.read_value) << c.value;
  }
}

TEST(ReadEdits, AListIsReadWholeOrNotAtAll) {
  const Result<std::vector<Edit>> two =
      read_edits(Json::parse(R"([["bike", "name", "A"], {"ns": "loom", "key": "octane"}])"));
  ASSERT_TRUE(two);
  // The size is checked before the second edit is read by its index. The list mixes the two forms,
  // which may stand side by side.
  ASSERT_EQ(two.value().size(), 2u);
  EXPECT_EQ(two.value()[1].ns, "loom");
  // The first edit is fine, but the second lacks its key, and its error becomes the error of the
  // whole list.
  EXPECT_EQ(read_edits(Json::parse(R"([["bike", "name"], ["bike"]])")).error(),
            "invalid length 1, expected struct Edit with 3 elements");
  EXPECT_EQ(read_edits(Json::parse(R"({"ns": "bike", "key": "name"})")).error(),
            "invalid type: map, expected a sequence");
}

TEST(ReadEdits, DuplicateMembersAreRefused) {
  // A plain parse would quietly keep one of the two ns members. This parser leaves a mark instead,
  // which the reader turns into an error once it gets to the edit.
  const Result<Json> args =
      parse_json_marking_duplicates(R"({"edits": [{"ns": "bike", "ns": "loom", "key": "x"}]})", 1);
  ASSERT_TRUE(args);
  EXPECT_EQ(read_edits(args.value()["edits"]).error(), "duplicate field `ns`");
}

TEST(WriteEdits, MembersInKeyOrder) {
  // A null value is written out, because it stands for clearing the field. Neither edit was given
  // a stamp, so neither has a made member.
  EXPECT_EQ(
      write_json(write_edits({{"bike", "name", "A"}, {"loom", "octane", nullptr}})),
      R"([{"key":"name","ns":"bike","value":"A"},{"key":"octane","ns":"loom","value":null}])");
}

// When an edit was made travels with it, and reads back as itself; an edit
// of a file written before edits were stamped reads as made at 0.
TEST(WriteEdits, TheStampOfAnEditReadsBack) {
  // The stamp is in microseconds and lies below the reader's limit of 9007199254740992, so it must
  // come back to the last digit.
  const std::vector<Edit> edits = {{"bike", "redline", 12000, 1797562140527123},
                                   {"bike", "name", "A"}};
  const Json written = write_edits(edits);
  EXPECT_EQ(write_json(written),
            R"([{"key":"redline","made":1797562140527123,"ns":"bike","value":12000},)"
            R"({"key":"name","ns":"bike","value":"A"}])");
  // The list goes through text and a new parse, not straight from one Json to the reader, so a
  // stamp that lost digits in writing would show up in the comparison below.
  const Result<std::vector<Edit>> read = read_edits(parse_json(write_json(written)).value());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), edits);
}

}  // namespace
}  // namespace gearloom
