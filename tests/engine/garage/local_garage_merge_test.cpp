// Taking another program's garage document into this one's: each side's
// change since the document both started from is kept (the same value set
// again is a change: an edit is the rider's act), a removal is not undone
// but gives way to a change made after it, a field both edited keeps the
// rider's later act (this program's at one stamp), a bike made here both
// changed keeps this program's members, and every change stays with the
// account it was made under.
#include "engine/garage/local_garage_merge.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/garage/garage_response.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

// The Garage of a document, read as a load reads it.
GarageState garage_of(const std::string& text) {
  GarageState garage;
  take_local_garage(garage, Json::parse(text));
  return garage;
}

Json merged(const std::string& base, const std::string& mine, const std::string& theirs) {
  return write_local_garage(
      merge_local_garage(garage_of(base), garage_of(mine), garage_of(theirs)));
}

// The document as the writer writes it, every member in place.
Json written(const std::string& text) { return write_local_garage(garage_of(text)); }

TEST(LocalGarageMerge, EachSidesChangeIsKept) {
  const std::string base = R"({"active": "b1", "pulled": false,
      "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
      "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}],
      "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})";
  const struct {
    const char* name;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"a bike made on each side",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}, {"id": "gl-a-0"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}, {"id": "gl-b-0"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}, {"id": "gl-a-0"}, {"id": "gl-b-0"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})"},
      {"their rename, my removal of another bike and my edit list",
       R"({"active": "b1", "pulled": true, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}], "pending": {"b1": [["bike", "name", "mine"]], "b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "renamed"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]], "b3": []}})",
       R"({"active": "b1", "pulled": true, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "renamed"}], "pending": {"b1": [["bike", "name", "mine"]], "b2": [["bike", "name", "x"]], "b3": []}})"},
      {"a bike both changed keeps mine; one I removed and they changed stays",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "mine"}], "pending": {"b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "theirs"}, {"id": "gl-gone-0", "model": "changed"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "mine"}, {"id": "gl-gone-0", "model": "changed"}], "pending": {"b2": [["bike", "name", "x"]]}})"},
      {"the value of the base set again later is their change",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "x", "made": 20}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "x", "made": 20}]}})"},
      {"my removal gives way to their rename made after it",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "deleted", "value": true, "made": 30}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "y", "made": 40}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "y", "made": 40}]}})"},
      {"my removal made after their rename stays",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "deleted", "value": true, "made": 50}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "y", "made": 40}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "deleted", "value": true, "made": 50}, {"ns": "bike", "key": "name", "value": "y", "made": 40}]}})"},
      {"a field both edited keeps the rider's later act: theirs",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "mine", "made": 60}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "theirs", "made": 61}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "theirs", "made": 61}]}})"},
      {"a field both edited keeps the rider's later act: mine",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "mine", "made": 62}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "theirs", "made": 61}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "mine", "made": 62}]}})"},
      {"a field both edited at one stamp keeps mine",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "mine", "made": 61}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "theirs", "made": 61}]}})",
       R"({"active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1-0", "model": "S0"}, {"id": "gl-gone-0"}], "pending": {"b1": [], "b2": [{"ns": "bike", "key": "name", "value": "mine", "made": 61}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(base, c.mine, c.theirs), written(c.merged));
  }
}

// The merge is an act of this program: it comes after every act either
// file holds, so the changes it turns into edits, and every act after it,
// outrank each edit it took in, whatever clock stamped that edit.
TEST(LocalGarageMerge, TheMergesActComesAfterEveryActItTakesIn) {
  const std::string theirs = R"({"bikes": [{"id": "gl-1-0", "model": "L"}],
      "pending": {"b1": [{"ns": "bike", "key": "name", "value": "ahead", "made": 5000}]}})";
  GarageState mine = garage_of(R"({"local": [{"id": "gl-1-0", "model": "L-RENAMED"}]})");
  const GarageState base = garage_of(R"({"local": [{"id": "gl-1-0", "model": "L"}]})");
  for (const std::int64_t clock : {std::int64_t{10}, std::int64_t{5000}, std::int64_t{9000}}) {
    SCOPED_TRACE(clock);
    mine.clock_us = clock;
    const GarageState result = merge_local_garage(base, mine, garage_of(theirs));
    const std::int64_t act = clock > 5000 ? clock : 5001;
    EXPECT_EQ(result.clock_us, act);
    // L, which the merged server Garage holds, keeps my rename as an edit
    // made at the merge's act.
    ASSERT_EQ(result.pending.count("gl-1-0"), 1u);
    EXPECT_EQ(result.pending.at("gl-1-0"),
              (std::vector<Edit>{{"bike", "model", "L-RENAMED", act}}));
  }
}

// Two programs that change different fields of one bike keep both changes:
// an edit list is merged per field (namespace and key), a bike made here per
// member, down its extension to the fields' dotted keys; only a field both
// changed differently keeps this program's value, and a field whose value is
// an object (a cam pick, the fuel mix) is never mixed from both.
TEST(LocalGarageMerge, ChangesToDifferentFieldsOfOneBikeAreBothKept) {
  const std::string base = R"({"pending": {"b1": [["bike", "name", "old"]]},
      "local": [{"id": "gl-1-0", "model": "S0", "updatedAt": 1,
                 "ext": {"loom": {"injectors": {"ccMin": 300}, "updatedAt": 1, "v": 1}}}]})";
  const struct {
    const char* name;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"edits of a server bike: their rename beside my redline",
       R"({"pending": {"b1": [["bike", "name", "old"], ["bike", "redline", 14000]]}})",
       R"({"pending": {"b1": [["bike", "name", "Track A"]]}})",
       R"({"pending": {"b1": [["bike", "name", "Track A"], ["bike", "redline", 14000]]}})"},
      {"a field both set differently keeps mine; their new field follows",
       R"({"pending": {"b1": [["bike", "name", "mine"]]}})",
       R"({"pending": {"b1": [["bike", "name", "theirs"], ["bike", "year", 2009]]}})",
       R"({"pending": {"b1": [["bike", "name", "mine"], ["bike", "year", 2009]]}})"},
      {"my list sent and cleared, their new field stays alone", R"({"pending": {}})",
       R"({"pending": {"b1": [["bike", "name", "old"], ["bike", "year", 2009]]}})",
       R"({"pending": {"b1": [["bike", "year", 2009]]}})"},
      {"a bike made here: my name and injectors, their redline and bore",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "name": "Mine", "updatedAt": 2,
                      "ext": {"loom": {"injectors": {"ccMin": 350}, "updatedAt": 2, "v": 1}}}]})",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "redline": 14000, "updatedAt": 3,
                      "ext": {"loom": {"injectors": {"ccMin": 300}, "updatedAt": 1, "v": 1},
                              "ravolt": {"engine": {"boreMm": 67}, "updatedAt": 3}}}]})",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "name": "Mine", "redline": 14000, "updatedAt": 2,
                      "ext": {"loom": {"injectors": {"ccMin": 350}, "updatedAt": 2, "v": 1},
                              "ravolt": {"engine": {"boreMm": 67}, "updatedAt": 3}}}]})"},
      {"a cam pick and a fuel mix both changed are mine whole",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "updatedAt": 1,
                      "ext": {"loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                                       "injectors": {"ccMin": 300}, "updatedAt": 1, "v": 1}}}]})",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "updatedAt": 1,
                      "ext": {"loom": {"camHead": {"id": "b", "grind": "x", "at": 2},
                                       "fuelMix": {"label": "E85", "result": {"afr": 9.8}},
                                       "injectors": {"ccMin": 300}, "updatedAt": 1, "v": 1}}}]})",
       R"({"local": [{"id": "gl-1-0", "model": "S0", "updatedAt": 1,
                      "ext": {"loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                                       "injectors": {"ccMin": 300}, "updatedAt": 1, "v": 1}}}]})"},
  };
  // Each side holds the base's members it did not change.
  auto with_base = [&base](const char* side) {
    Json document = Json::parse(base);
    const Json changed = Json::parse(side);
    for (const auto& [member, value] : changed.items()) document[member] = value;
    document["schema"] = "corvantis-loom-garage-local/1";
    return write_json(document);
  };
  const std::string base_text = with_base("{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(base_text, with_base(c.mine), with_base(c.theirs)),
              written(with_base(c.merged)));
  }
}

// A member one side cleared (taking away the objects it emptied) stays
// cleared beside the other side's change of a sibling; and the wet weight
// a bike derives is derived again from the weight and basis the two sides
// set, unless the merge left it as one side holds it.
TEST(LocalGarageMerge, AClearStaysAndDerivedMembersFollowTheMergedFields) {
  const struct {
    const char* name;
    const char* base;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"my clear of the lift beside their duration",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10}}}}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {}}}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 250}}}}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"durationDeg": 250}}}}}})"},
      {"their clear of the progressive start beside my shot",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"nitrous": {"progressive": {"startPct": 20}}}}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"nitrous": {"progressive": {"startPct": 20}, "shotHp": 75}}}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"nitrous": {"shotHp": 75}}}}})"},
      {"a clear on each side takes the objects it empties away",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}}, "updatedAt": 1}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"durationDeg": 240}}}, "updatedAt": 1}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10}}}, "updatedAt": 1}}})",
       R"({"id": "gl-1-0", "ext": {"ravolt": {"updatedAt": 1}}})"},
      {"my weight and their basis: the wet weight of both",
       R"({"id": "gl-1-0", "weight": 350, "weightBasis": "wet"})",
       R"({"id": "gl-1-0", "weight": 400, "weightBasis": "wet"})",
       R"({"id": "gl-1-0", "weight": 350, "weightBasis": "dry", "weightWetLb": 376})",
       R"({"id": "gl-1-0", "weight": 400, "weightBasis": "dry", "weightWetLb": 430})"},
      {"their wet weight set by hand beside my name stays",
       R"({"id": "gl-1-0", "weight": 350, "weightBasis": "dry", "weightWetLb": 376})",
       R"({"id": "gl-1-0", "name": "Mine", "weight": 350, "weightBasis": "dry", "weightWetLb": 376})",
       R"({"id": "gl-1-0", "weight": 350, "weightBasis": "dry", "weightWetLb": 390})",
       R"({"id": "gl-1-0", "name": "Mine", "weight": 350, "weightBasis": "dry", "weightWetLb": 390})"},
  };
  auto garage = [](const char* bike) { return std::string(R"({"local": [)") + bike + "]}"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(garage(c.base), garage(c.mine), garage(c.theirs)), written(garage(c.merged)));
  }
}

// A bike made here that the merged server Garage holds (one program carried
// it there) keeps every side's change, as edits of the server's copy merged
// field by field, as a server bike's are: a rename, a removal, and what the
// other side changed after its sync; a side that keeps the record of a
// write that carried it tells its changes from the copy sent. A record no
// answer has settled travels to the other side whole.
TEST(LocalGarageMerge, ABikeMadeHereTheServerNowHoldsKeepsEachSidesChanges) {
  const std::string owner = R"("account": {"id": "id:A", "name": "A"}, "pulled": true)";
  const std::string bike = R"({"id": "gl-1-0", "model": "L", "name": "L"})";
  const std::string renamed = R"({"id": "gl-1-0", "model": "L", "name": "L-RENAMED"})";
  auto doc = [&owner](const std::string& members) { return "{" + owner + ", " + members + "}"; };
  const std::string base = doc(R"("local": [)" + bike + "]");
  const std::string synced = doc(R"("bikes": [)" + bike + "]");
  const struct {
    const char* name;
    std::string mine;
    std::string theirs;
    std::string merged;
  } cases[] = {
      {"they synced it, I renamed it", doc(R"("local": [)" + renamed + "]"), synced,
       doc(R"("bikes": [)" + bike +
           R"(], "pending": {"gl-1-0": [["bike", "name", "L-RENAMED"]]})")},
      {"I synced it, they renamed it", synced, doc(R"("local": [)" + renamed + "]"),
       doc(R"("bikes": [)" + bike +
           R"(], "pending": {"gl-1-0": [["bike", "name", "L-RENAMED"]]})")},
      {"they synced it and set its redline, I renamed it", doc(R"("local": [)" + renamed + "]"),
       doc(R"("bikes": [)" + bike + R"(], "pending": {"gl-1-0": [["bike", "redline", 14000]]})"),
       doc(R"("bikes": [)" + bike +
           R"(], "pending": {"gl-1-0": [["bike", "name", "L-RENAMED"], ["bike", "redline", 14000]]})")},
      {"they synced it, I removed it",
       doc(R"("local": [], "pending": {"gl-1-0": [["bike", "deleted", true]]})"), synced,
       doc(R"("bikes": [)" + bike + R"(], "pending": {"gl-1-0": [["bike", "deleted", true]]})")},
      {"I removed it, they synced it before they took my removal in", synced,
       doc(R"("local": [], "pending": {"gl-1-0": [["bike", "deleted", true]]})"),
       doc(R"("bikes": [)" + bike + R"(], "pending": {"gl-1-0": [["bike", "deleted", true]]})")},
      {"they synced it, nobody changed it", base, synced, synced},
      {"a write of mine carried it, I renamed it since, they synced it",
       doc(R"("local": [)" + renamed + R"(], "sending": {"gl-1-0": )" + bike + "}"), synced,
       doc(R"("bikes": [)" + bike +
           R"(], "pending": {"gl-1-0": [["bike", "name", "L-RENAMED"]]})")},
      {"a write of mine carried it, I removed it since, they synced it",
       doc(R"("local": [], "pending": {"gl-1-0": [["bike", "deleted", true]]}, "sending": {"gl-1-0": )" +
           bike + "}"),
       synced,
       doc(R"("bikes": [)" + bike + R"(], "pending": {"gl-1-0": [["bike", "deleted", true]]})")},
      {"a write of mine carried it, they synced it, my server Garage is older",
       doc(R"("bikes": [{"id": "s0"}], "local": [)" + bike + R"(], "sending": {"gl-1-0": )" + bike +
           "}"),
       synced, doc(R"("bikes": [{"id": "s0"}], "local": [])")},
      {"a write of theirs carried it, I renamed it since; nobody's answer has it",
       doc(R"("local": [)" + renamed + "]"),
       doc(R"("local": [)" + bike + R"(], "sending": {"gl-1-0": )" + bike + "}"),
       doc(R"("local": [)" + renamed + R"(], "sending": {"gl-1-0": )" + bike + "}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(base, c.mine, c.theirs), written(c.merged));
  }
}

// A write of this program carried a bike made here while another program
// carried it too and took it out of the bikes made here (this program's
// server Garage, pulled since, does not hold it yet): the merge drops the
// bike and its record, which stands for no removal, so the answer to this
// program's write, which holds the bike, leaves it at the server. A bike the
// rider removed keeps its removal and its record.
TEST(LocalGarageMerge, ARecordWhoseBikeAnotherProgramCarriedIsNoRemoval) {
  const Json bike = {{"id", "gl-1-0"}, {"model", "L"}};
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed here" : "carried elsewhere");
    GarageState base = garage_of(R"({"account": {"id": "id:A"}, "pulled": true,
        "local": [{"id": "gl-1-0", "model": "L"}], "sending": {"gl-1-0": {"id": "gl-1-0", "model": "L"}}})");
    GarageState mine = base;
    mine.bikes = ServerBikes(std::vector<Json>{{{"id", "s0"}}});
    mine.sending.at("gl-1-0").writes = 1;
    if (removed) {
      mine.local.clear();
      mine.pending["gl-1-0"] = {removal_edit()};
    }
    GarageState theirs = garage_of(R"({"account": {"id": "id:A"}, "pulled": true,
        "bikes": [{"id": "gl-1-0", "model": "L"}]})");
    GarageState merged = merge_local_garage(base, mine, theirs);
    EXPECT_TRUE(merged.local.empty());
    EXPECT_EQ(merged.sending.size(), removed ? 1u : 0u);
    EXPECT_EQ(merged.pending.count("gl-1-0"), removed ? 1u : 0u);
    ASSERT_TRUE(ingest_garage_response(
        merged, Json{{"schema", "corvantis-garage-v1"}, {"bikes", Json::array({bike})}}));
    EXPECT_EQ(merged.pending.count("gl-1-0"), removed ? 1u : 0u);
    EXPECT_TRUE(merged.sending.empty());
  }
}

// A record of a bike on its way, the copy its write sent, is one value:
// taken whole from the side that changed it since the base (a settled one
// goes), and this program's where both recorded writes of their own.
TEST(LocalGarageMerge, ARecordOfABikeOnItsWayIsTakenWhole) {
  auto garage = [](const char* record) {
    std::string text = R"({"local": [{"id": "gl-1-0", "name": "here"}])";
    if (record != nullptr) text += std::string(R"(, "sending": {"gl-1-0": )") + record + "}";
    return text + "}";
  };
  const char* const sent_0 = R"({"id": "gl-1-0", "name": "zero"})";
  const char* const sent_1 = R"({"id": "gl-1-0", "name": "one"})";
  const char* const sent_2 = R"({"id": "gl-1-0", "name": "two"})";
  const struct {
    const char* name;
    const char* base;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"their new write", nullptr, nullptr, sent_1, sent_1},
      {"their later write", sent_0, sent_0, sent_1, sent_1},
      {"both wrote since: mine", sent_0, sent_1, sent_2, sent_1},
      {"they settled it", sent_0, sent_0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(garage(c.base), garage(c.mine), garage(c.theirs)), written(garage(c.merged)));
  }
}

// With no document to start from (this program never read the file), both
// sides' bikes made here are kept.
TEST(LocalGarageMerge, WithoutABaseBothSidesBikesAreKept) {
  EXPECT_EQ(merged("{}", R"({"local": [{"id": "gl-a-0"}], "pending": {}})",
                   R"({"local": [{"id": "gl-b-0"}], "pending": {"b1": []}})"),
            written(R"({"local": [{"id": "gl-a-0"}, {"id": "gl-b-0"}], "pending": {"b1": []}})"));
  // Two bikes under one id that no base holds are two bikes, not one both
  // changed: this program's stays whole, never mixed with theirs.
  EXPECT_EQ(merged("{}", R"({"local": [{"id": "gl-a-0", "make": "Suzuki"}]})",
                   R"({"local": [{"id": "gl-a-0", "model": "Duke"}]})"),
            written(R"({"local": [{"id": "gl-a-0", "make": "Suzuki"}]})"));
}

// The server's part (bikes, active id, pulled) is one answer: theirs only
// when it is the same account's, changed, and mine is not.
TEST(LocalGarageMerge, TheServersGarageIsTakenWholeFromOneSide) {
  const std::string base =
      R"({"account": {"id": "id:A", "name": "A"}, "active": "b1", "pulled": true,
          "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}]})";
  const std::string pulled_here =
      R"({"account": {"id": "id:A", "name": "A"}, "active": "b1", "pulled": true,
          "bikes": [{"id": "b1", "name": "here"}, {"id": "b2"}]})";
  const std::string pulled_there =
      R"({"account": {"id": "id:A", "name": "A"}, "active": "b2", "pulled": true,
          "bikes": [{"id": "b2", "name": "there"}]})";
  const std::string other_account =
      R"({"account": {"id": "id:B", "name": "B"}, "active": "c1", "pulled": true,
          "bikes": [{"id": "c1"}]})";
  const std::string nobodys = R"({"active": "b2", "pulled": true, "bikes": [{"id": "b2"}]})";
  const struct {
    const char* name;
    const std::string& mine;
    const std::string& theirs;
    const std::string& kept;
  } cases[] = {
      {"their pull, mine unchanged", base, pulled_there, pulled_there},
      {"my pull, theirs unchanged", pulled_here, base, pulled_here},
      {"both pulled: mine, whole", pulled_here, pulled_there, pulled_here},
      {"another account's pull", base, other_account, base},
      {"a pull of a Garage that is nobody's", base, nobodys, nobodys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = merged(base, c.mine, c.theirs);
    const Json kept = written(c.kept);
    for (const char* member : {"bikes", "active", "pulled"}) {
      EXPECT_EQ(result[member], kept[member]) << member;
    }
    EXPECT_EQ(result["account"], written(c.mine)["account"]);
  }
}

// Two programs on one data folder under two accounts: each Garage's held
// changes are its account's, and they stay that account's through every
// merge, in either program; nothing is dropped.
TEST(LocalGarageMerge, EveryChangeStaysWithItsAccount) {
  // X, signed in as A, made bike L and renamed A's s1; Y, signed in as B
  // (its Garage B's since its pull), made bike M. Both read A's file first.
  const std::string a_file =
      R"({"account": {"id": "id:A", "name": "Rider A"}, "pulled": true, "bikes": [{"id": "s1"}]})";
  const std::string x_write = R"({"account": {"id": "id:A", "name": "Rider A"}, "pulled": true,
      "bikes": [{"id": "s1"}], "local": [{"id": "gl-l-0"}],
      "pending": {"s1": [["bike", "name", "Track"]]}})";
  const std::string y_garage = R"({"account": {"id": "id:B", "name": "Rider B"}, "pulled": true,
      "bikes": [{"id": "t1"}], "local": [{"id": "gl-m-0"}]})";
  const Json y_merged = merged(a_file, y_garage, x_write);
  EXPECT_EQ(y_merged, written(R"({"account": {"id": "id:B", "name": "Rider B"}, "pulled": true,
      "bikes": [{"id": "t1"}], "local": [{"id": "gl-m-0"}],
      "waiting": {"id:A": {"name": "Rider A", "local": [{"id": "gl-l-0"}], "last_sync": null,
                           "pending": {"s1": [["bike", "name", "Track"]]}, "sending": {}}}})"));

  // X takes Y's write in: its Garage stays A's, with A's changes; B's wait.
  EXPECT_EQ(merged(x_write, x_write, write_json(y_merged)),
            written(R"({"account": {"id": "id:A", "name": "Rider A"}, "pulled": true,
      "bikes": [{"id": "s1"}], "local": [{"id": "gl-l-0"}],
      "pending": {"s1": [["bike", "name", "Track"]]},
      "waiting": {"id:B": {"name": "Rider B", "local": [{"id": "gl-m-0"}], "last_sync": null,
                           "pending": {}, "sending": {}}}})"));
}

// Changes another account set aside wait under that account whichever
// program set them aside: A's L2 (set aside in X, now B's Garage) and A's
// L3 (set aside in Y, now C's) both wait for A, none for B.
TEST(LocalGarageMerge, ChangesSetAsideInEitherProgramWaitForTheirOwnAccount) {
  const std::string a_file = R"({"account": {"id": "id:A", "name": "Rider A"}})";
  const std::string x_write = R"({"account": {"id": "id:B", "name": "Rider B"},
      "waiting": {"id:A": {"name": "Rider A", "local": [{"id": "gl-l2-0"}]}}})";
  const std::string y_garage = R"({"account": {"id": "id:C", "name": "Rider C"},
      "local": [{"id": "gl-n-1"}],
      "waiting": {"id:A": {"name": "Rider A", "local": [{"id": "gl-l3-0"}]}}})";
  EXPECT_EQ(merged(a_file, y_garage, x_write),
            written(R"({"account": {"id": "id:C", "name": "Rider C"}, "local": [{"id": "gl-n-1"}],
      "waiting": {"id:A": {"name": "Rider A", "local": [{"id": "gl-l3-0"}, {"id": "gl-l2-0"}]}}})"));
}

// What the other Garage's account settled leaves its waiting entry; a
// Garage that is nobody's (and the bikes made while nobody was signed in)
// join the merged Garage, unclaimed as they were.
TEST(LocalGarageMerge, SettledWaitingEntriesGoAndNobodysChangesJoinTheMergedGarage) {
  const struct {
    const char* name;
    const char* base;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"B signed in there and synced its waiting bike",
       R"({"account": {"id": "id:A", "name": "A"}, "waiting": {"id:B": {"name": "B", "local": [{"id": "gl-b-0"}]}}})",
       R"({"account": {"id": "id:A", "name": "A"}, "local": [{"id": "gl-a-0"}], "waiting": {"id:B": {"name": "B", "local": [{"id": "gl-b-0"}]}}})",
       R"({"account": {"id": "id:B", "name": "B"}, "bikes": [{"id": "gl-b-0"}], "pulled": true})",
       R"({"account": {"id": "id:A", "name": "A"}, "local": [{"id": "gl-a-0"}]})"},
      {"a bike made there while nobody was signed in",
       R"({"account": {"id": "id:A", "name": "A"}})", R"({"account": {"id": "id:A", "name": "A"}})",
       R"({"local": [{"id": "gl-n-0"}], "unclaimed": ["gl-n-0"]})",
       R"({"account": {"id": "id:A", "name": "A"}, "local": [{"id": "gl-n-0"}], "unclaimed": ["gl-n-0"]})"},
      {"an unclaimed bike of another account's Garage",
       R"({"account": {"id": "id:A", "name": "A"}})", R"({"account": {"id": "id:A", "name": "A"}})",
       R"({"account": {"id": "id:B", "name": "B"}, "local": [{"id": "gl-n-0"}, {"id": "gl-b-0"}], "unclaimed": ["gl-n-0"]})",
       R"({"account": {"id": "id:A", "name": "A"}, "local": [{"id": "gl-n-0"}], "unclaimed": ["gl-n-0"],
           "waiting": {"id:B": {"name": "B", "local": [{"id": "gl-b-0"}]}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(c.base, c.mine, c.theirs), written(c.merged));
  }
}

// A create whose answer was lost stays its account's across merges: Y,
// signed in as B, keeps X's record of A's create waiting for A (never held
// as B's, so B's create of the same bike is B's own); X, taking Y's write
// back in, holds it again, and once A's answer settled it there it goes.
TEST(LocalGarageMerge, AnUnsettledCreateStaysWithItsAccount) {
  const std::string create =
      R"("unsettled_creates": {"gl-1-1": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0}})";
  const std::string a_file = R"({"account": {"id": "id:A", "name": "A"}})";
  const std::string x_write = R"({"account": {"id": "id:A", "name": "A"}, )" + create + "}";
  const std::string y_garage = R"({"account": {"id": "id:B", "name": "B"}})";
  const Json y_merged = merged(a_file, y_garage, x_write);
  EXPECT_EQ(y_merged, written(R"({"account": {"id": "id:B", "name": "B"},
      "waiting": {"id:A": {"name": "A", )" +
                              create + "}}}"));

  EXPECT_EQ(merged(x_write, x_write, write_json(y_merged)), written(x_write));
  EXPECT_EQ(merged(x_write, a_file, write_json(y_merged)), written(a_file));
}

// A write on its way keeps the record it carries, whatever the other side
// did with it, so that its answer finds it; a copy of a Garage is the same
// Garage until a change, a write's count or its server answer differs.
TEST(LocalGarageMerge, WritesOnTheirWayKeepTheirRecords) {
  const std::string base =
      R"({"bikes": [{"id": "b1"}], "local": [{"id": "gl-1-0"}], "sending": {"gl-1-0": {"id": "gl-1-0"}}})";
  GarageState mine = garage_of(base);
  mine.sending["gl-1-0"].writes = 1;
  const GarageState theirs = garage_of(R"({"bikes": [{"id": "b1"}], "local": [{"id": "gl-1-0"}]})");
  const GarageState result = merge_local_garage(garage_of(base), mine, theirs);
  ASSERT_EQ(result.sending.count("gl-1-0"), 1u);
  EXPECT_EQ(result.sending.at("gl-1-0").writes, 1u);

  GarageState copy = mine;
  EXPECT_TRUE(same_local_garage(copy, mine));
  copy.sending["gl-1-0"].writes = 2;
  EXPECT_FALSE(same_local_garage(copy, mine));
  copy = mine;
  copy.bikes = std::vector<Json>(mine.bikes.begin(), mine.bikes.end());  // equal, another answer
  EXPECT_FALSE(same_local_garage(copy, mine));
}

}  // namespace
}  // namespace gearloom
