// The built-in spark presets, preset names read as bikes, the preset that
// fits a bike, and the engine model made from a preset.
#include "engine/models/spark_presets.h"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/models/preset_match.h"

namespace gearloom {
namespace {

// Follows a spark preset from the built-in document to an engine model: the document is parsed
// into a list, labels are read as make, model and years, a bike is matched to a preset, and the
// preset's figures fill an EngineModel. The tests look presets up with preset_by_id, which throws
// on an unknown id, so a mistyped id stops the test. It returns a reference into the caller's
// vector, which must therefore outlive it.
const Preset& preset_by_id(const std::vector<Preset>& presets, std::string_view id) {
  for (const Preset& preset : presets) {
    if (preset.id == id) return preset;
  }
  throw std::out_of_range(std::string(id));
}

TEST(SparkPresets, TheBuiltInDocumentHoldsTheListInOrder) {
  const std::vector<Preset> presets = parse_spark_presets();
  ASSERT_EQ(presets.size(), 27u);
  EXPECT_EQ(presets.front().id, "cbrrrr");
  EXPECT_EQ(presets.back().id, "custom");
  EXPECT_EQ(preset_by_id(presets, "cbrrrrsm").name,
            "Honda CBR1000RR-R / SP (2020+) \u2014 sourced idle");
  EXPECT_EQ(preset_by_id(presets, "zx6r13").name, "Kawasaki ZX-6R 636 (2013\u201318)");
  // Checked in both directions: a preset in this set that gains a note fails, and so does one
  // outside it that loses its note. Adding a preset without a note means adding its id here.
  const std::set<std::string> without_note = {"gixxer17", "gixxer09", "r1", "r109",
                                              "s1k",      "rsv4",     "v4", "custom"};
  for (const Preset& preset : presets) {
    EXPECT_EQ(preset.src_note.has_value(), !without_note.contains(preset.id)) << preset.id;
    if (preset.spec) {
      EXPECT_FALSE(preset.spec->src.empty()) << preset.id;
    }
  }
  const Preset& zx6 = preset_by_id(presets, "zx6r13");
  // Stops the test before the lines below dereference an empty spec or timing.
  ASSERT_TRUE(zx6.spec && zx6.timing);
  EXPECT_EQ(zx6.spec->bore, 67);
  EXPECT_FALSE(zx6.spec->cr.has_value());
  EXPECT_EQ(zx6.timing->back().deg, 36.4);
}

TEST(SparkPresets, ABrokenDocumentIsAProgrammingError) {
  // Four ways to be broken: text cut short, a list of the wrong type, an empty list and a preset
  // without its members. read_spark_presets reports them as a failed result, while
  // parse_spark_presets throws.
  for (std::string_view text :
       {"{", R"({"presets": 5})", R"({"presets": []})", R"({"presets": [{"id": "a"}]})"}) {
    EXPECT_FALSE(read_spark_presets(text).ok()) << text;
    EXPECT_THROW(parse_spark_presets(text), std::logic_error) << text;
  }
}

TEST(PresetLabel, NamesReadAsMakeModelAndYears) {
  struct Case {
    std::string_view name;
    std::string_view make, model;
    std::optional<std::int64_t> from, to;
  };
  // The first word is the make, the rest up to the bracket is the model, and text after the
  // bracket is dropped. A single year fills both ends and "2020+" leaves the end open. A two-digit
  // end takes the century of the start, so 1998 with 02 gives 1902. A two-digit start counts from
  // 2000, which makes 98-99 into 2098 to 2099.
  const Case cases[] = {
      {"Honda CBR1000RR (2017\u201319)", "Honda", "CBR1000RR", 2017, 2019},
      {"Honda CBR1000RR-R / SP (2020+) \u2014 sourced idle", "Honda", "CBR1000RR-R / SP", 2020,
       std::nullopt},
      {"Suzuki GSX-R750 (2000)", "Suzuki", "GSX-R750", 2000, 2000},
      {"Aprilia RSV4 1100", "Aprilia", "RSV4 1100", std::nullopt, std::nullopt},
      {"Custom / blank", "Custom", "/ blank", std::nullopt, std::nullopt},
      {"Suzuki Hayabusa GSX1300R (1999\u20132007)", "Suzuki", "Hayabusa GSX1300R", 1999, 2007},
      {"Acme X (1998 - 02)", "Acme", "X", 1998, 1902},
      {"Acme X (98-99)", "Acme", "X", 2098, 2099},
      {"Acme X (soon)", "Acme", "X", std::nullopt, std::nullopt},
      {"Acme", "Acme", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const PresetBikeMatch match = parse_preset_label(c.name);
    EXPECT_EQ(match.make, c.make) << c.name;
    EXPECT_EQ(match.model, c.model) << c.name;
    EXPECT_EQ(match.year_from, c.from) << c.name;
    EXPECT_EQ(match.year_to, c.to) << c.name;
  }
}

TEST(PresetLabel, YearTexts) {
  EXPECT_EQ(parse_label_year(" 2016 ", std::nullopt), 2016);
  // The second argument lends its century to a short year: 2017 gives 2000 + 19, and 1999 in the
  // next line gives 1900 + 7. Without it the century is 2000.
  EXPECT_EQ(parse_label_year("19", 2017), 2019);
  EXPECT_EQ(parse_label_year("07", 1999), 1907);
  EXPECT_EQ(parse_label_year("7", std::nullopt), 2007);
  EXPECT_EQ(parse_label_year("+2020", std::nullopt), 2020);
  EXPECT_EQ(parse_label_year("2020+", std::nullopt), std::nullopt);
  EXPECT_EQ(parse_label_year("", std::nullopt), std::nullopt);
  EXPECT_EQ(parse_label_year("99999999999999999999", std::nullopt), std::nullopt);
  // The century of the largest 64-bit integer ends in 800, and adding 99 would pass its last
  // digits, 807. The sum must be refused, not wrapped round.
  EXPECT_EQ(parse_label_year("99", 9223372036854775807), std::nullopt);
}

TEST(PresetMatch, TheSourcedPresetWinsAndTheRrRuleHolds) {
  const std::vector<Preset> presets = parse_spark_presets();
  struct Case {
    std::optional<std::int64_t> year;  // none: a bike without a year
    std::string_view make, model;
    const char* id;  // nullptr: no preset fits
  };
  // An RR-R is not taken for an RR: the 2019 CBR1000RR-R finds nothing, although the 2018
  // CBR1000RR has a preset. An RSV4 1100 is matched with year 0 and with no year, but a Honda in
  // the same position is not.
  const Case cases[] = {
      {2022, "Honda", "CBR1000RR-R SP", "cbrrrrsm"},
      {2019, "Honda", "CBR1000RR-R", nullptr},
      {2018, "Honda", "CBR1000RR", "cbr17sm"},
      {2022, "Kawasaki", "ZX-10R", "zx10"},
      {2022, "kawasaki", "ZX-10RR", "zx10"},
      {2022, "Kawasaki", "ZX-10R/RR", "zx10r21sm"},
      {2007, "Kawasaki", "ZX-14", "zx14a"},
      {2010, "Kawasaki", "ZZR1400", nullptr},
      {0, "Aprilia", "RSV4 1100", "rsv4"},
      {0, "Honda", "CBR1000RR", nullptr},
      {2016, "Suzuki", "GSX-R1000", "gixxer09"},
      {std::nullopt, "Aprilia", "RSV4 1100", "rsv4"},
      {std::nullopt, "Honda", "CBR1000RR-R SP", nullptr},
  };
  for (const Case& c : cases) {
    const Preset* found = match_spark_preset(presets, c.year, c.make, c.model);
    if (c.id == nullptr) {
      // The message reads found->id, which is valid only because gtest builds the message after
      // the check has failed, when found is not null.
      EXPECT_EQ(found, nullptr) << c.model << " " << c.year.value_or(-1) << " matched "
                                << found->id;
    } else {
      ASSERT_NE(found, nullptr) << c.model << " " << c.year.value_or(-1);
      EXPECT_EQ(found->id, c.id) << c.model << " " << c.year.value_or(-1);
    }
  }
}

TEST(EngineModelFromPreset, FiguresFallBackToTheSpecThenTheFirstPreset) {
  const std::vector<Preset> presets = parse_spark_presets();
  const Preset& first = presets.front();

  // The second argument supplies figures that neither the preset nor its spec holds; here it is
  // the first preset of the list.
  const EngineModel sm = engine_model_from_preset(preset_by_id(presets, "cbrrrrsm"), first);
  EXPECT_EQ(sm.bore, 81);
  EXPECT_EQ(sm.stroke, 48.5);
  EXPECT_EQ(sm.cr, 13.2);
  EXPECT_EQ(sm.cyl, 4);
  EXPECT_EQ(sm.redline, 14500);
  EXPECT_EQ(sm.idle_rpm, 1400);
  EXPECT_EQ(sm.idle_deg, 2);
  EXPECT_EQ(sm.fuel_key, "gas93");
  EXPECT_EQ(sm.octane, 93);
  EXPECT_EQ(sm.stoich, 14.7);
  EXPECT_EQ(sm.chamber, "pentroof");
  EXPECT_EQ(sm.rpm, 9000);
  EXPECT_EQ(sm.baro, 101.3);
  EXPECT_EQ(sm.safety, 2);
  EXPECT_FALSE(sm.cap_src.has_value());
  EXPECT_FALSE(sm.mods.has_value());

  const EngineModel zx = engine_model_from_preset(preset_by_id(presets, "zx10r16"), first);
  EXPECT_EQ(zx.bore, 76);
  EXPECT_EQ(zx.stroke, 55);
  EXPECT_EQ(zx.cr, 13);
  EXPECT_EQ(zx.redline, 14000);
  EXPECT_EQ(zx.fuel_key, "gas91");
  EXPECT_EQ(zx.octane, 91);
  EXPECT_EQ(zx.idle_rpm, 1100);
  EXPECT_EQ(zx.idle_deg, 10);
  // Unlike cbrrrrsm above, this preset gives a sourced cap, and the rpm of that cap comes with it.
  EXPECT_EQ(zx.cap_src, 42.5);
  EXPECT_EQ(zx.cap_src_rpm, 10500);

  // A timing table alone does not give a cap: zx6r13 has one, ending at 36.4 degrees, but its spec
  // has no compression ratio.
  for (std::string_view id : {"zx10", "zx14r13", "zx6r13"}) {
    EXPECT_FALSE(engine_model_from_preset(preset_by_id(presets, id), first).cap_src) << id;
  }
}

TEST(EngineModelFromPreset, EdgesOfTheRules) {
  Preset first;
  // The bore is the only figure set here, so an 81 in the result can only have come from the
  // fallback.
  first.bore = 81;
  Preset bare;
  bare.cr = 6;
  bare.cyl = 0;
  bare.timing = {{{2000, 12}, {12000, 40}}};
  bare.idle = 1300;
  bare.redline = 13000;
  const EngineModel model = engine_model_from_preset(bare, first);
  EXPECT_EQ(model.cr, 8);   // at least 8
  EXPECT_EQ(model.cyl, 1);  // at least 1
  EXPECT_EQ(model.bore, 81);
  EXPECT_EQ(model.idle_rpm, 1300);
  EXPECT_FALSE(model.idle_deg.has_value());  // first point above 1600 rpm
  EXPECT_FALSE(model.cap_src.has_value());   // the bore was borrowed
  // A missing cylinder count becomes 4, whereas the 0 set above is a given value and is raised to
  // 1.
  EXPECT_EQ(engine_model_from_preset(Preset{}, Preset{}).cyl, 4);
}

}  // namespace
}  // namespace gearloom
