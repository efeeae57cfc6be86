// Tests of the Garage operation table as far as it stands: the fields schema
// for the page, and names it does not know.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

using ApiGarage = testing::EngineTest;

TEST_F(ApiGarage, SpecSchemaAnswersTheWholeDocumentEveryTime) {
  const Json first = ok("garage.spec_schema");
  EXPECT_EQ(first["max_ext_bytes"], 16384);
  const Json& fields = first["fields"];
  EXPECT_EQ(fields["schema"], "corvantis-loom-garage-fields/1");
  ASSERT_EQ(fields["sections"].size(), 13u);
  EXPECT_EQ(fields["sections"][0]["id"], "bike");
  std::size_t count = 0;
  for (const Json& section : fields["sections"]) count += section["fields"].size();
  EXPECT_EQ(count, 172u);
  EXPECT_TRUE(fields.contains("sources"));
  EXPECT_EQ(ok("garage.spec_schema", {{"ignored", 1}}), first);
}

TEST_F(ApiGarage, OtherNamesStayUnknown) {
  for (const char* name : {"garage.spec_schemas", "garage.Spec_schema", "garage.spec_get"}) {
    EXPECT_EQ(error(name), std::string("Unknown command '") + name + "'");
  }
}

}  // namespace
}  // namespace gearloom
