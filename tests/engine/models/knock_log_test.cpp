// The knock log reader: the mapping argument, the refusals in their order,
// column lookup by normalised name and the time column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/models/knock_log.h"

namespace gearloom {
namespace {

// Tests of the two steps that turn a knock log into data: read_knock_mapping reads a JSON argument
// into a KnockMapping, and read_knock_log applies such a mapping to the log's text. Refusals are
// compared as whole error strings, so a changed word in a message fails here. The refusal cases
// start from the mapping of level_mapping and change one field of a copy, which ties each expected
// error to that field.
Json mapping_json(std::string_view text) { return Json::parse(text); }

// Names one level column together with its threshold, because level columns without a threshold
// are refused. With the other fields at their defaults it reads a plain "Time,Knock1" log.
KnockMapping level_mapping() {
  KnockMapping mapping;
  mapping.level = {"Knock1"};
  mapping.level_threshold = 3.0;
  return mapping;
}

TEST(KnockMappingRead, ObjectArrayAndReasons) {
  struct Case {
    const char* json;   // nullptr: the argument is absent
    const char* error;  // empty: reads
  };
  // In the object form time, rpm and level_threshold may be absent or null and an unknown key is
  // ignored, while a missing count or a null level is refused. The array form has no names to go
  // by, so it needs all eight places: seven elements fail on length even though each one present
  // is good.
  const Case cases[] = {
      {R"({"time_scale":1,"level":[],"retard":["R"],"retard_threshold":2,"count":[]})", ""},
      {R"({"time":null,"time_scale":0.001,"rpm":"Rpm","level":["K"],"level_threshold":3,)"
       R"("retard":[],"retard_threshold":2,"count":[],"other":5})",
       ""},
      {R"([null,1,null,[],null,["R"],2,[]])", ""},
      {R"({"time_scale":1,"level":[],"retard":[],"retard_threshold":2})", "missing field `count`"},
      {R"({"time_scale":1,"level":null,"retard":[],"retard_threshold":2,"count":[]})",
       "invalid type: null, expected a sequence"},
      {R"({"time_scale":"1","level":[],"retard":[],"retard_threshold":2,"count":[]})",
       "invalid type: string \"1\", expected f64"},
      {R"([null,1,null,[],null,["R"],2])",
       "invalid length 7, expected struct KnockMapping with 8 elements"},
      {"null", "invalid type: null, expected struct KnockMapping"},
      {"5", "invalid type: integer `5`, expected struct KnockMapping"},
      {nullptr, "invalid type: null, expected struct KnockMapping"},
  };
  for (const Case& c : cases) {
    // The Json must be a named local because the reader takes its address. An absent argument is
    // passed as a null pointer and must give the same error as the JSON text null.
    const Json value = c.json ? mapping_json(c.json) : Json();
    Result<KnockMapping> read = read_knock_mapping(c.json ? &value : nullptr);
    if (*c.error == '\0') {
      EXPECT_TRUE(read.ok()) << c.json << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
}

TEST(KnockMappingRead, ArrayFieldsInPieceOrder) {
  // Each place holds a different value, so two fields read in swapped order, such as the
  // thresholds 4 and 2, would show.
  const Json value = mapping_json(R"(["ms",0.001,"Rpm",["L"],4,["R"],2,["C"]])");
  Result<KnockMapping> read = read_knock_mapping(&value);
  ASSERT_TRUE(read.ok()) << read.error();
  const KnockMapping& m = read.value();
  EXPECT_EQ(m.time, "ms");
  EXPECT_EQ(m.time_scale, 0.001);
  EXPECT_EQ(m.rpm, "Rpm");
  EXPECT_EQ(m.level, std::vector<std::string>{"L"});
  EXPECT_EQ(m.level_threshold, 4.0);
  EXPECT_EQ(m.retard, std::vector<std::string>{"R"});
  EXPECT_EQ(m.retard_threshold, 2.0);
  EXPECT_EQ(m.count, std::vector<std::string>{"C"});
}

TEST(KnockLogRead, RefusalsInTheirOrder) {
  KnockMapping none;  // no knock column
  KnockMapping missing_time = level_mapping();
  missing_time.time = "Clock";
  KnockMapping missing_rpm = level_mapping();
  missing_rpm.rpm = "Engine";
  KnockMapping missing_knock = level_mapping();
  missing_knock.level = {"Knock2"};
  KnockMapping no_threshold = level_mapping();
  no_threshold.level_threshold.reset();
  KnockMapping zero_scale = level_mapping();
  zero_scale.time_scale = 0.0;
  KnockMapping raw_time = level_mapping();
  raw_time.time = "Box";
  KnockMapping too_many = level_mapping();  // longer than the log's two columns
  // This mapping has two faults: three names for two columns, and Knock2, which the log lacks. The
  // expected message is about the number of names, so that check must run before the names are
  // looked up.
  too_many.level = {"Knock1", "knock_1", "Knock2"};
  struct Case {
    const char* text;
    const KnockMapping* mapping;
    const char* error;
  };
  const char* kFalling = "Knock log times must increase; check the time column and its unit";
  const char* kTimeBlank = "Knock log time column is missing or has blanks";
  const KnockMapping level = level_mapping();
  // A mapped time column may not step back and must rise overall: 65.5, 65.53, 0.01 is refused for
  // the drop, and 5, 5 because it gets nowhere. A scale of 0 is refused with the same message even
  // when no time column is mapped. A log of a single row gets the message about blanks.
  const Case cases[] = {
      {"", &level, "Log file is empty"},
      {"Time,Knock1\n0,1\n1,2\n", &none, "Map at least one knock column (level, retard or count)"},
      {"Time,Knock1\n0,1\n1,2\n", &missing_time,
       "Knock log has no column 'Clock'. Columns: Time, Knock1"},
      {"Time,Knock1\n0,1\n", &level, kTimeBlank},
      {"Time,Box,Knock1\n0,,1\n1,2,2\n", &raw_time, kTimeBlank},
      {"Time,Knock1\n0,1\n1,2\n", &zero_scale, kFalling},
      {"Time,Box,Knock1\n0,65.5,1\n1,65.53,2\n2,0.01,2\n", &raw_time, kFalling},
      {"Time,Box,Knock1\n0,5,1\n1,5,2\n", &raw_time, kFalling},
      {"Time,Knock1\n0,1\n1,2\n", &missing_rpm,
       "Knock log has no column 'Engine'. Columns: Time, Knock1"},
      {"Time,Knock1\n0,1\n1,2\n", &too_many,
       "Knock mapping lists more level columns than the knock log has (2 columns)"},
      {"Time,Knock1\n0,1\n1,2\n", &missing_knock,
       "Knock log has no column 'Knock2'. Columns: Time, Knock1"},
      {"Time,Knock1\n0,1\n1,2\n", &no_threshold,
       "Knock level columns need a level threshold (sensor units)"},
  };
  for (const Case& c : cases) {
    Result<KnockLog> read = read_knock_log("box.csv", c.text, *c.mapping);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(KnockLogRead, ColumnsFoundByNormalisedName) {
  // Names match after case, spaces, hyphens, underscores and brackets are set aside:
  // "knock_level_cyl1" finds "Knock Level (Cyl 1)" and "ENGINE_SPEED" finds "Engine Speed".
  KnockMapping mapping;
  mapping.time = "box time";
  mapping.time_scale = 0.001;
  mapping.rpm = "ENGINE_SPEED";
  mapping.level = {"knock_level_cyl1", "KNOCK LEVEL CYL1"};
  mapping.level_threshold = 3.0;
  mapping.count = {"count"};
  Result<KnockLog> read =
      read_knock_log("box.csv",
                     "Time,Box-Time,Engine Speed,Knock Level (Cyl 1),Count\n"
                     "0,1000,6000,1,7\n0.02,1020,6100,2,7\n0.04,1040,6200,4,8\n0.06,1040,6300,,8\n",
                     mapping);
  ASSERT_TRUE(read.ok()) << read.error();
  const KnockLog& log = read.value();
  // The scale of 0.001 turns 1020 into 1.02, and the log's own Time column is not used. The
  // repeated 1.04 is accepted because the times still rise from first to last.
  EXPECT_EQ(log.time, (std::vector<double>{1.0, 1.02, 1.04, 1.04}));  // not shifted to zero
  ASSERT_TRUE(log.rpm.has_value());
  EXPECT_EQ((*log.rpm)[2], 6200.0);
  ASSERT_EQ(log.level.size(), 1u);  // the same column named twice is taken once
  // One level column and one count column give 1, not 2, so the kinds are not added together.
  EXPECT_EQ(knock_cylinders(log), 1u);
  EXPECT_EQ(log.level[0][2], 4.0);
  // The blank cell keeps its row and becomes NaN. NaN differs from itself, so an equality check
  // could not test it.
  EXPECT_TRUE(std::isnan(log.level[0][3]));
  EXPECT_EQ(log.count[0][2], 8.0);
}

TEST(KnockLogRead, RetardOnlyNeedsNoLevelThreshold) {
  KnockMapping mapping;
  // The level threshold is required only when level columns are mapped; compare the no_threshold
  // refusal, where Knock1 is mapped without one.
  mapping.retard = {"Retard"};
  mapping.retard_threshold = 2.0;
  Result<KnockLog> read = read_knock_log("box.csv", "Time,Retard\n0,1\n1,3\n", mapping);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().retard[0][1], 3.0);
  EXPECT_FALSE(read.value().rpm.has_value());
}

TEST(KnockLogRead, ReaderTimeColumnAndXml) {
  KnockMapping mapping = level_mapping();
  Result<KnockLog> text = read_knock_log("box.csv", "Time,Knock1\n10,1\n10.5,2\n", mapping);
  ASSERT_TRUE(text.ok()) << text.error();
  // Without a mapped time column the reader's times start at the first row, so 10 and 10.5 become
  // 0 and 0.5.
  EXPECT_EQ(text.value().time, (std::vector<double>{0.0, 0.5}));
  Result<KnockLog> untimed = read_knock_log("box.csv", "Knock1\n1\n2\n3\n", mapping);
  ASSERT_TRUE(untimed.ok()) << untimed.error();
  // A log with no time column at all gets rows 0.02 s apart.
  EXPECT_EQ(untimed.value().time, (std::vector<double>{0.0, 0.02, 0.04}));
  Result<KnockLog> xml = read_knock_log(
      "box.xml", "<Log><Row Time=\"0\" Knock1=\"1\"/><Row Time=\"0.5\" Knock1=\"4\"/></Log>",
      mapping);
  ASSERT_TRUE(xml.ok()) << xml.error();
  EXPECT_EQ(xml.value().level[0][1], 4.0);
}

}  // namespace
}  // namespace gearloom
