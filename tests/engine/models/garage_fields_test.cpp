// Tests of the garage fields schema: the built-in document's content, field
// lookup, and the typed reading of small hand-made documents.
#include "engine/models/garage_fields.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// The pointers are used after this function returns, so they rely on load_garage_fields() handing
// out a reference to a document that stays alive and does not move.
std::vector<const Field*> all_fields() {
  std::vector<const Field*> fields;
  for (const Section& section : load_garage_fields()) {
    for (const Field& field : section.fields) fields.push_back(&field);
  }
  return fields;
}

TEST(GarageFields, BuiltInDocumentHoldsThirteenSectionsAndTheirFields) {
  const std::vector<Section>& sections = load_garage_fields();
  // A fatal check, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(sections.size(), 13u);
  EXPECT_EQ(sections.front().id, "bike");
  EXPECT_EQ(sections.back().id, "wheels");
  const std::vector<const Field*> fields = all_fields();
  // Both tallies below must add up to this total: 134 + 25 + 13 = 172 by namespace, and the seven
  // type counts likewise. Adding a field to the document means changing the total and one entry in
  // each map.
  ASSERT_EQ(fields.size(), 172u);
  EXPECT_EQ(fields.front()->key, "name");
  EXPECT_EQ(fields.front()->ns, "bike");
  EXPECT_EQ(fields.back()->key, "shareSpecs");
  EXPECT_EQ(fields.back()->ns, "ravolt");

  std::map<std::string, int> types;
  std::map<std::string, int> namespaces;
  for (const Field* field : fields) {
    ++types[field->type];
    ++namespaces[field->ns];
  }
  // Comparing whole maps also catches a type that is not listed here, which separate lookups would
  // miss.
  EXPECT_EQ(types, (std::map<std::string, int>{{"num", 102},
                                               {"enum", 29},
                                               {"text", 28},
                                               {"bool", 6},
                                               {"nums", 3},
                                               {"rows", 3},
                                               {"camhead", 1}}));
  EXPECT_EQ(namespaces, (std::map<std::string, int>{{"ravolt", 134}, {"bike", 25}, {"loom", 13}}));
}

TEST(GarageFields, LimitsFollowTheFieldKinds) {
  for (const Field* field : all_fields()) {
    // Names the field in a failure message, since the checks in this loop otherwise look the same
    // for each one.
    SCOPED_TRACE(field->key);
    const std::string& type = field->type;
    // Each line reads as "if the field has this type, then it has this limit"; fields of other
    // types pass through the first half.
    EXPECT_TRUE(type != "text" || field->max.has_value());
    EXPECT_TRUE((type != "num" && type != "nums") || (field->min && field->max));
    EXPECT_TRUE(type != "rows" || field->max_rows.has_value());
    EXPECT_TRUE(type != "enum" || !field->options.empty());
    // An equality, so it works both ways: this one key must allow nulls and no other key may.
    EXPECT_EQ(field->nulls, field->key == "engine.forcedInduction.controller.boostByGear");
  }
  // The limit is optional, and an empty optional never equals 60, so a missing limit fails here
  // too.
  EXPECT_EQ(find_field_def("bike", "name")->max, 60);
  EXPECT_EQ(find_field_def("bike", "make")->max, 40);
  EXPECT_EQ(find_field_def("bike", "model")->max, 60);
  EXPECT_TRUE(find_field_def("bike", "year")->whole);
  const Field* boost_rows =
      find_field_def("ravolt", "engine.forcedInduction.controller.boostByRpm");
  // Fatal, so that cols[0] below is not read from an empty list.
  ASSERT_EQ(boost_rows->cols.size(), 2u);
  EXPECT_EQ(boost_rows->sort_by, "rpm");
  EXPECT_EQ(boost_rows->max_rows, 24u);
  EXPECT_TRUE(boost_rows->cols[0].required);
}

TEST(GarageFields, FindFieldDefMatchesNamespaceAndWholeKeyExactly) {
  EXPECT_EQ(find_field_def("bike", "name")->label, "Bike name");
  // The key exists, but under another namespace, so it is not found.
  EXPECT_EQ(find_field_def("ravolt", "name"), nullptr);
  EXPECT_EQ(find_field_def("bike", "Name"), nullptr);
  EXPECT_EQ(find_field_def("loom", "camHead")->type, "camhead");
  EXPECT_EQ(find_field_def("trellan", "camHead"), nullptr);
  EXPECT_EQ(find_field_def("ravolt", "engine.boreMm")->label, "Bore");
  // The last segment alone is no match: the stored key is the whole "engine.boreMm".
  EXPECT_EQ(find_field_def("ravolt", "boreMm"), nullptr);
}

TEST(GarageFields, PageOnlyMembersAreKeptInTheServedDocument) {
  const Json document = garage_fields_document();
  EXPECT_EQ(document["schema"], "corvantis-loom-garage-fields/1");
  // Found by position, second section and ninth field, so a field inserted ahead of it shifts the
  // index. The key check that follows tells such a shift from a real loss of the names.
  const Json& tire = document["sections"][1]["fields"][8];
  EXPECT_EQ(tire["key"], "tire");
  EXPECT_EQ(tire["names"], Json::array({"width mm", "aspect %", "rim in"}));
  // A second call must give an equal document.
  EXPECT_EQ(garage_fields_document(), document);
}

TEST(GarageFields, TypedReadingSkipsUnknownMembersAndDefaultsTheRest) {
  // The field carries members with no check here, such as "whatever" with nested content, to show
  // that they do not make the reading fail.
  const auto sections = parse_garage_fields_text(R"({"schema": "x", "sources": "s", "sections": [
      {"id": "a", "title": "A", "note": "n", "fields": [
        {"key": "k", "ns": "bike", "label": "K", "type": "num", "unit": "mm", "help": "h",
         "step": 0.1, "names": ["a"], "whatever": {"deep": [1]}}]}]})");
  ASSERT_TRUE(sections) << sections.error();
  const Field& field = sections.value()[0].fields[0];
  EXPECT_TRUE(field.affects.empty());
  EXPECT_FALSE(field.whole);
  // A missing limit stays absent and does not become 0, which would be a real bound.
  EXPECT_FALSE(field.min.has_value());
}

TEST(GarageFields, TypedReadingRefusesBrokenDocuments) {
  // The expected errors are compared as exact text, so rewording a message in the reader breaks
  // these cases. The last two reach a field inside a section: a string is not converted to a
  // number, and a negative length is refused.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"sections": []})", "missing field `schema`"},
      {R"({"schema": "x"})", "missing field `sections`"},
      {R"({"schema": "x", "sections": [{"id": "a", "title": "A", "fields": [
          {"key": "k", "ns": "bike", "label": "K", "type": "num", "min": "1"}]}]})",
       "invalid type: string \"1\", expected f64"},
      {R"({"schema": "x", "sections": [{"id": "a", "title": "A", "fields": [
          {"key": "k", "ns": "bike", "label": "K", "type": "nums", "minLen": -1}]}]})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    const auto sections = parse_garage_fields_text(c.text);
    ASSERT_FALSE(sections) << c.text;
    EXPECT_EQ(sections.error(), c.error);
  }
  // For malformed JSON only the refusal is checked, not the wording.
  EXPECT_FALSE(parse_garage_fields_text("{"));
}

}  // namespace
}  // namespace gearloom
