// A bike's changes since a copy of it, as the field edits that make them:
// applied over another copy of the bike (the server's), they give this
// program's changes and keep that copy's values in every other field.
#include "engine/garage/bike_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

// Compares two copies of a bike and checks the field edits that bike_changes_since derives from
// them. The table gives the older copy, a newer one and the expected edits as [namespace, key,
// value] triples, the form this helper puts the real edits into. The second test goes one step
// further and hands the edits to apply_pending_edits with a different copy of the bike, where
// changes from both sides must survive. Both tests lean on the wet weight, which can be derived
// from weight and basis and then must not become an edit of its own.
std::vector<Json> as_triples(const std::vector<Edit>& edits) {
  std::vector<Json> triples;
  // An edit's stamp is left out of the triple, so these cases check what changed and not when.
  for (const Edit& edit : edits) triples.push_back(Json::array({edit.ns, edit.key, edit.value}));
  return triples;
}

TEST(BikeChanges, OneEditPerChangedField) {
  // The namespaces are treated differently. A change in ravolt is named by a dotted path down to
  // the single value, as in engine.cams.intake.liftMm, while a loom member such as camHead is
  // replaced whole. Differences in trellan give no edit, whether its value changes or the
  // namespace is gone, and neither do the updatedAt stamps. A member that disappeared becomes an
  // edit with the value null.
  const char* base = R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
      "weight": 350, "weightBasis": "wet", "updatedAt": 1,
      "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}},
                         "updatedAt": 1},
              "loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                       "updatedAt": 1, "v": 1},
              "trellan": {"camHead": {"id": "t"}}}})";
  const struct {
    const char* name;
    const char* now;
    const char* edits;
  } cases[] = {
      {"nothing but stamps", R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
          "weight": 350, "weightBasis": "wet", "updatedAt": 9,
          "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}},
                             "updatedAt": 9},
                  "loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                           "updatedAt": 9, "v": 1},
                  "trellan": {"camHead": {"id": "other"}}}})",
       "[]"},
      {"a rename, a cleared lift and a new cam pick",
       R"({"id": "gl-1", "name": "L-RENAMED", "make": "Suzuki", "model": "L",
          "weight": 350, "weightBasis": "wet", "updatedAt": 2,
          "ext": {"ravolt": {"engine": {"cams": {"intake": {"durationDeg": 240}}}, "updatedAt": 2},
                  "loom": {"camHead": {"id": "b", "at": 2}, "fuelMix": {"label": "E10"},
                           "updatedAt": 2, "v": 1}}})",
       R"([["bike", "name", "L-RENAMED"], ["loom", "camHead", {"id": "b", "at": 2}],
           ["ravolt", "engine.cams.intake.liftMm", null]])"},
      {"the fuel mix removed, the extension gone with it",
       R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
          "weight": 350, "weightBasis": "wet", "updatedAt": 2,
          "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}},
                             "updatedAt": 1},
                  "loom": {"camHead": {"id": "a", "at": 1}, "updatedAt": 2, "v": 1}}})",
       R"([["loom", "fuelMix", null]])"},
      {"a derived wet weight follows the basis that changed",
       R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
          "weight": 350, "weightBasis": "dry", "weightWetLb": 376, "updatedAt": 2,
          "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}},
                             "updatedAt": 1},
                  "loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                           "updatedAt": 1, "v": 1}}})",
       R"([["bike", "weightBasis", "dry"]])"},
      {"a wet weight set apart from the derivation is its own edit",
       R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
          "weight": 350, "weightBasis": "dry", "weightWetLb": 390, "updatedAt": 2,
          "ext": {"ravolt": {"engine": {"cams": {"intake": {"liftMm": 10, "durationDeg": 240}}},
                             "updatedAt": 1},
                  "loom": {"camHead": {"id": "a", "at": 1}, "fuelMix": {"label": "E10"},
                           "updatedAt": 1, "v": 1}}})",
       R"([["bike", "weightBasis", "dry"], ["bike", "weightWetLb", 390]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Edit> edits = bike_changes_since(Json::parse(base), Json::parse(c.now));
    std::vector<Json> sorted = as_triples(edits);
    // The order of the edits is not part of what is checked, so both lists are sorted before they
    // are compared.
    std::sort(sorted.begin(), sorted.end());
    std::vector<Json> want = Json::parse(c.edits).get<std::vector<Json>>();
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
  }
}

// Laid over another copy of the bike, the edits bring this program's
// changes and keep that copy's own: its redline, set elsewhere, and the wet
// weight derived from its weight and the basis changed here.
TEST(BikeChanges, LaidOverTheServersCopyTheyKeepItsOtherFields) {
  // The common starting point of both sides. From here one copy gets a new name and basis, the
  // other a redline and a new weight, so the two never change the same field.
  const Json base = Json::parse(R"({"id": "gl-1", "name": "L", "make": "Suzuki", "model": "L",
      "weight": 350, "weightBasis": "wet", "updatedAt": 1})");
  Json here = base;
  here["name"] = "L-RENAMED";
  here["weightBasis"] = "dry";
  // 376 is the wet weight derived from 350 dry, as in the table above, so it yields no edit. Sent
  // as an edit, it would put a figure for 350 on a bike that now weighs 400.
  here["weightWetLb"] = 376;
  Json server = base;
  server["redline"] = 14000;
  server["weight"] = 400;
  // The changes are taken against base, not against the server's copy. Compared with the server,
  // this side's missing redline and its weight of 350 would look like changes made here and undo
  // the server's.
  const Result<Json> merged = apply_pending_edits(server, bike_changes_since(base, here), 5);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged.value()["name"], "L-RENAMED");
  EXPECT_EQ(merged.value()["redline"], 14000);
  EXPECT_EQ(merged.value()["weight"], 400);
  EXPECT_EQ(merged.value()["weightBasis"], "dry");
  // Derived anew from the merged fields: 400 dry gives 430, just as 350 gave 376, about 7.5
  // percent more in both cases.
  EXPECT_EQ(merged.value()["weightWetLb"], 430);
}

}  // namespace
}  // namespace gearloom
