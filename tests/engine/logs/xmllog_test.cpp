// Tests of the Data Viewer XML log reader: which element becomes the record,
// which fields become channels, how times and values are read, and the
// failures; and of the name helpers and the private field rule.
#include "engine/logs/xmllog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"

namespace gearloom {
namespace {

// Many tests pass a temporary document that is gone once this call returns and then read the
// result, so they rely on the result holding no views of the text. The fixed name is what the
// first test expects to find in the data.
Result<XmlLog> read(std::string_view text) { return read_xml_log("ride", text); }

// "Element shape [channel,channel]" or the error sentence.
std::string summary(const Result<XmlLog>& result) {
  // Giving back the error sentence here lets one table column hold either a successful outcome or
  // a failure, so cases of both kinds share a loop.
  if (!result.ok()) return result.error();
  const XmlLog& log = result.value();
  std::string out = log.record_element + " " + log.record_shape + " [";
  for (std::size_t i = 0; i < log.data.channels.size(); ++i) {
    out += (i ? "," : "") + log.data.channels[i];
  }
  return out + "]";
}

// Values as message texts, so that NaN compares equal to NaN.
std::vector<std::string> texts(const std::vector<double>& values) {
  std::vector<std::string> out;
  // fmt_num writes whole values without decimals, so a field read from 3.0 is expected as 3 in the
  // lists of the tests.
  for (const double value : values) out.push_back(fmt_num(value));
  return out;
}

// The column of a channel, by name.
std::vector<double> column(const XmlLog& log, std::string_view channel) {
  // Channel names and columns are parallel lists: the index of a name is the index of its values.
  // The first match is returned, as a copy.
  for (std::size_t i = 0; i < log.data.channels.size(); ++i) {
    if (log.data.channels[i] == channel) return log.data.columns[i];
  }
  // ADD_FAILURE is used because the ASSERT macros return without a value and so do not compile in
  // a function that returns a vector.
  ADD_FAILURE() << "no channel " << channel;
  return {};
}

// A Log element holding `count` rows written by `row`.
std::string document(std::size_t count, const std::function<std::string(std::size_t)>& row) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Log>\n";
  // The callback receives the row number counted from 0, while the reader's messages count records
  // from 1; a bad row 4 is therefore expected as record 5.
  for (std::size_t i = 0; i < count; ++i) text += "  " + row(i) + "\n";
  return text + "</Log>\n";
}

TEST(ReadXmlLog, ReadsRowsWrittenAsAttributes) {
  const auto result = read(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<Export xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "  <Row Time=\"0.00\" RPM=\"1200\" TPS=\"0.0\"/>\n"
      "  <Row Time=\"0.02\" RPM=\"1250\" TPS=\"1.5\"/>\n"
      "  <Row Time=\"0.04\" RPM=\"1300\" TPS=\"3.0\"/>\n"
      "</Export>\n");
  ASSERT_TRUE(result.ok()) << result.error();
  const XmlLog& log = result.value();
  EXPECT_EQ(summary(result), "Row attributes [Time,RPM,TPS]");
  EXPECT_EQ(log.time_channel, "Time");
  EXPECT_EQ(log.data.name, "ride");
  EXPECT_EQ(log.data.source, 'x');
  EXPECT_EQ(texts(log.data.time), (std::vector<std::string>{"0", "0.02", "0.04"}));
  // The time field is also kept as a channel, and its column must show the same values as the time
  // axis.
  EXPECT_EQ(texts(log.data.columns[0]), texts(log.data.time));
  EXPECT_EQ(texts(log.data.columns[1]), (std::vector<std::string>{"1200", "1250", "1300"}));
  EXPECT_EQ(texts(log.data.columns[2]), (std::vector<std::string>{"0", "1.5", "3"}));
  EXPECT_EQ(log.dropped_private, 0u);
  EXPECT_TRUE(log.dropped_non_numeric.empty());
}

TEST(ReadXmlLog, ReadsRowsWrittenAsChildElementsWithTheirAttributesLast) {
  const auto result = read(
      "<Log xmlns=\"urn:log\">"
      "<Row Id=\"7\" xsi:nil=\"1\" xmlns:a=\"u\"><Time>0.00</Time><RPM>1200</RPM></Row>"
      "<Row Id=\"8\"><Time>0.02</Time>\n  <RPM> 1250 </RPM>\n</Row>"
      "</Log>");
  ASSERT_TRUE(result.ok()) << result.error();
  // Child fields come first and the row's attributes after them, although the attributes are
  // written earlier in the document. The xmlns and xsi attributes of these start tags give no
  // channels, which leaves Id as the only one.
  EXPECT_EQ(summary(result), "Row child_elements [Time,RPM,Id]");
  EXPECT_EQ(texts(column(result.value(), "RPM")), (std::vector<std::string>{"1200", "1250"}));
  EXPECT_EQ(texts(column(result.value(), "Id")), (std::vector<std::string>{"7", "8"}));
}

// The element with the most records wins, and on a tie the one whose first record closed later. In
// the first tie A and B have two records each and A closes first, so B is chosen. The same rule
// prefers Row to the Pos inside it, as an inner element closes before the outer one. A lone row
// fails for having too few records, a lone text for having none.
TEST(ReadXmlLog, ChoosesTheRecordElement) {
  const struct {
    std::string_view what;
    std::string_view xml;
    std::string_view summary;
  } cases[] = {
      {"schema definitions with several attributes make no records",
       "<NewDataSet>"
       "<xs:schema id=\"NewDataSet\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
       "<xs:element name=\"Row\" type=\"RowType\" minOccurs=\"0\"/>"
       "<xs:element name=\"A\" type=\"xs:double\" minOccurs=\"0\"/>"
       "<xs:element name=\"B\" type=\"xs:double\" minOccurs=\"0\"/>"
       "<xs:complexType name=\"RowType\">"
       "<xs:attribute name=\"RPM\" type=\"xs:double\"/><xs:attribute name=\"TPS\" "
       "type=\"xs:double\"/>"
       "</xs:complexType></xs:schema>"
       "<Row RPM=\"1\" TPS=\"2\"/><Row RPM=\"3\" TPS=\"4\"/></NewDataSet>",
       "Row attributes [RPM,TPS]"},
      {"a schema element without prefix starts a skipped subtree too",
       "<Set><schema><element name=\"x\" type=\"y\"/><element name=\"z\" type=\"w\"/>"
       "<element name=\"q\" type=\"r\"/></schema><Row a=\"1\" b=\"2\"/><Row a=\"3\" "
       "b=\"4\"/></Set>",
       "Row attributes [a,b]"},
      {"so does any element prefixed xsd:, whatever its content",
       "<Set><xsd:sequence><R a=\"1\" b=\"2\"/><R a=\"1\" b=\"2\"/><R a=\"1\" b=\"2\"/>"
       "<Q><a>1</a><b>2</b></Q></xsd:sequence><Row a=\"1\" b=\"2\"/><Row a=\"3\" b=\"4\"/></Set>",
       "Row attributes [a,b]"},
      {"equal counts: the element whose first record closed later wins",
       "<Log><A x=\"1\" y=\"2\"/><B x=\"1\" y=\"2\"/><A x=\"3\" y=\"4\"/><B x=\"3\" "
       "y=\"4\"/></Log>",
       "B attributes [x,y]"},
      {"equal counts, the other order",
       "<Log><B x=\"1\" y=\"2\"/><A x=\"1\" y=\"2\"/><A x=\"3\" y=\"4\"/><B x=\"3\" "
       "y=\"4\"/></Log>",
       "A attributes [x,y]"},
      {"a row's first record closes after the records inside it",
       "<Log><Row><T>1</T><U>2</U><Pos x=\"1\" y=\"2\"/></Row>"
       "<Row><T>3</T><U>4</U><Pos x=\"3\" y=\"4\"/></Row></Log>",
       "Row child_elements [T,U]"},
      {"more records beat a later start",
       "<Log><A x=\"1\" y=\"2\"/><A x=\"1\" y=\"2\"/><A x=\"1\" y=\"2\"/>"
       "<B x=\"1\" y=\"2\"/><B x=\"1\" y=\"2\"/></Log>",
       "A attributes [x,y]"},
      {"self-closing tags keep xsi attributes",
       "<Log><Row xsi:nil=\"true\" RPM=\"1\"/><Row xsi:nil=\"false\" RPM=\"2\"/></Log>",
       "Row attributes [nil,RPM]"},
      {"but not xmlns attributes",
       "<Log><Row xmlns:a=\"u\" RPM=\"1\"/><Row xmlns=\"u\" RPM=\"2\"/></Log>",
       "No repeating records found in the XML. Is this a WRT Data Viewer export?"},
      {"start tags drop xsi attributes, so the rows are fields of the root",
       "<Log><Row xsi:type=\"t\" RPM=\"1\"></Row><Row xsi:type=\"t\" RPM=\"2\"></Row></Log>",
       "The XML has fewer than 2 log records"},
      {"a leaf with two attributes and no text is a record",
       "<Log><Row a=\"1\" b=\"2\"></Row><Row a=\"3\" b=\"4\"> <![CDATA[ ]]> </Row></Log>",
       "Row attributes [a,b]"},
      {"a leaf with two attributes and text is not",
       "<Log><Row a=\"1\" b=\"2\">x</Row><Row a=\"3\" b=\"4\">y</Row></Log>",
       "The XML has fewer than 2 log records"},
      {"the outermost element with two attributes counts as a record",
       "<Log a=\"1\" b=\"2\"></Log>", "The XML has fewer than 2 log records"},
      {"two outermost elements with two attributes each",
       "<Row a=\"1\" b=\"2\"></Row>\n<Row a=\"3\" b=\"4\"></Row>", "Row attributes [a,b]"},
      {"self-closing children with one attribute are fields with empty text",
       "<Log><Row><Time>0</Time><Flag/><Gear n=\"1\"/></Row>"
       "<Row><Time>1</Time><Flag/><Gear n=\"2\"/></Row></Log>",
       "Row child_elements [Time]"},
      {"one child is not enough for a record",
       "<Log><Row><Time>0</Time></Row><Row><Time>1</Time></Row></Log>",
       "No repeating records found in the XML. Is this a WRT Data Viewer export?"},
      {"elements still open at the end are no error",
       "<Log><Row a=\"1\" b=\"2\"/><Row a=\"3\" b=\"4\"/>\n<Tail>", "Row attributes [a,b]"},
      {"names are decoded local names",
       "<Log><Data_x0020_Row p:Engine_x0020_RPM=\"1\" q:Gear=\"2\"/>"
       "<Data_x0020_Row Engine_x0020_RPM=\"3\" r:Gear=\"4\"/></Log>",
       "Data Row attributes [Engine RPM,Gear]"},
      {"child element names too",
       "<d:Log><d:Row><Engine_x0020_Speed>1</Engine_x0020_Speed><d:TPS>2</d:TPS></d:Row>"
       "<d:Row><Engine_x0020_Speed>3</Engine_x0020_Speed><d:TPS>4</d:TPS></d:Row></d:Log>",
       "Row child_elements [Engine Speed,TPS]"},
      {"a single row", "<Log><Row Time=\"0\" RPM=\"1200\" TPS=\"0\"/></Log>",
       "The XML has fewer than 2 log records"},
      {"a single element holding text", "<log>hello</log>",
       "No repeating records found in the XML. Is this a WRT Data Viewer export?"},
      {"nothing at all", "",
       "No repeating records found in the XML. Is this a WRT Data Viewer export?"},
      {"a reader error", "<Log><Row a=\"1\" b=\"2\"></Log>",
       "XML error at byte 22: the end tag </Log> does not match the open element <Row>"},
      {"a reader error after a byte order mark", "\xEF\xBB\xBF<Log><Row a=\"1\" b=\"2\"",
       "XML error at byte 8: the tag <Row> is not closed"},
  };
  for (const auto& c : cases) {
    // The trace shows the rule under test in words, since the summary alone does not tell which
    // property of the document led to it.
    SCOPED_TRACE(c.what);
    // One string covers the chosen element, its shape and its channels in order. For the
    // mismatched end tag the message gives byte 22: 5 bytes for the Log tag plus 17 for the Row
    // tag.
    EXPECT_EQ(summary(read(c.xml)), c.summary);
  }
}

// Rows repeat one layout, but nothing forces them to: fields are matched by
// name whatever their order and prefix.
TEST(ReadXmlLog, MatchesFieldsByNameWhateverTheirOrder) {
  // Channels are listed in the order in which they are first seen over all the records, so Gear,
  // found only in the fourth row, comes last. Prefixes are dropped before matching, which makes
  // b:TPS the same field as TPS. A record without a field gets NaN, so the columns stay equally
  // long.
  const auto attributes = read(
      "<Log><Row Time=\"0\" RPM=\"1\" TPS=\"2\"/><Row TPS=\"5\" Time=\"1\" a:RPM=\"4\"/>"
      "<Row RPM=\"7\" b:TPS=\"8\" Time=\"2\"/><Row Time=\"3\" Gear=\"1\"/></Log>");
  ASSERT_TRUE(attributes.ok()) << attributes.error();
  EXPECT_EQ(summary(attributes), "Row attributes [Time,RPM,TPS,Gear]");
  EXPECT_EQ(texts(column(attributes.value(), "RPM")),
            (std::vector<std::string>{"1", "4", "7", "NaN"}));
  EXPECT_EQ(texts(column(attributes.value(), "TPS")),
            (std::vector<std::string>{"2", "5", "8", "NaN"}));
  EXPECT_EQ(texts(column(attributes.value(), "Gear")),
            (std::vector<std::string>{"NaN", "NaN", "NaN", "1"}));

  // TPS is the first child of the third row, yet it is listed last, because Time and RPM were
  // already known from earlier rows.
  const auto children = read(
      "<Log><Row><Time>0</Time><RPM>1</RPM></Row><Row><RPM>4</RPM><Time>1</Time></Row>"
      "<Row><TPS>9</TPS><Time>2</Time><RPM>7</RPM></Row></Log>");
  ASSERT_TRUE(children.ok()) << children.error();
  EXPECT_EQ(summary(children), "Row child_elements [Time,RPM,TPS]");
  EXPECT_EQ(texts(children.value().data.time), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(texts(column(children.value(), "RPM")), (std::vector<std::string>{"1", "4", "7"}));
}

// Long enough for the packed records to fill several blocks, with values
// both in the document and decoded, and some fields missing.
TEST(ReadXmlLog, ReadsEveryValueOfALongLog) {
  constexpr std::size_t kRows = 40'000;
  const auto expected = [](std::size_t row, std::size_t c) {
    // Depends on both the row and the column, so a value taken from a neighbouring one does not
    // match. Row 2 of column 1 gives 14 + 13 = 27, hence 2.7.
    return static_cast<double>((row * 7 + c * 13) % 1000) / 10.0;
  };
  const auto result = read(document(kRows, [&](std::size_t i) {
    std::string row = "<Row Time=\"" + fmt_num(static_cast<double>(i) / 50.0) + "\"";
    for (std::size_t c = 0; c < 10; ++c) {
      // Leaves out a different field from row to row: C0 in rows 0 and 17, C1 in row 16, none in
      // row 1. The same condition is used below to tell where NaN is expected.
      if ((i + c) % 17 == 0) continue;
      const std::string value = fmt_num(expected(i, c));
      // Column C3 starts with a space written as a reference, so its values have to be decoded,
      // while those of the other columns can be read as they stand.
      row += " C" + fmt_uint(c) + "=\"" + (c == 3 ? "&#x20;" + value : value) + "\"";
    }
    return row + "/>";
  }));
  ASSERT_TRUE(result.ok()) << result.error();
  const LogData& data = result.value().data;
  // Time and the ten fields C0 to C9.
  ASSERT_EQ(data.channels.size(), 11u);
  ASSERT_EQ(data.time.size(), kRows);
  // Mismatches are counted and checked once at the end; with 440,000 values, an expectation for
  // each could flood the output when something breaks.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kRows; ++i) wrong += data.time[i] != static_cast<double>(i) / 50.0;
  for (std::size_t c = 0; c < 10; ++c) {
    // Looked up by name, because C0 is missing from row 0 and is therefore not first seen in
    // numerical order.
    const std::vector<double> values = column(result.value(), "C" + fmt_uint(c));
    ASSERT_EQ(values.size(), kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      // A field left out must be NaN. Otherwise the comparison is exact, and a NaN in place of a
      // number counts as wrong too, since NaN is unequal to everything.
      wrong += (i + c) % 17 == 0 ? !std::isnan(values[i]) : values[i] != expected(i, c);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Text pieces of a field are joined with nothing between them, so 1 and 4 around a comment read as
// 14. A piece with a reference that cannot be resolved is left out whole: the 12 after it is lost
// as well, and the field is blank.
TEST(ReadXmlLog, ReadsFieldValues) {
  const struct {
    std::string_view what;
    std::string_view first_row;  // fields after Time in the first of two rows
    std::string_view rpm;        // the first row's RPM
  } cases[] = {
      {"plain", "<RPM>1200</RPM>", "1200"},
      {"character references", "<RPM>1&#50;0&#x30;</RPM>", "1200"},
      {"unresolvable text is left out", "<RPM>&nbsp;12</RPM>", "NaN"},
      {"CDATA", "<RPM><![CDATA[ 1300 ]]></RPM>", "1300"},
      {"pieces around a comment are joined", "<RPM>1<!-- c -->4</RPM>", "14"},
      {"pieces around CDATA are joined", "<RPM>1<![CDATA[5]]>0</RPM>", "150"},
      {"a missing field is blank", "<TPS>1</TPS>", "NaN"},
      {"the last of two fields counts", "<RPM>1</RPM><RPM>2</RPM>", "2"},
      {"a switch word", "<RPM>ON</RPM>", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second row gives RPM and TPS a number, so RPM remains a channel even where the first
    // row's value is blank, and its NaN can be looked at.
    const auto result = read("<Log><Row><Time>0</Time>" + std::string(c.first_row) +
                             "</Row><Row><Time>1</Time><RPM>7</RPM><TPS>2</TPS></Row></Log>");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fmt_num(column(result.value(), "RPM")[0]), c.rpm);
  }
}

// One element holds thousands of rows with runs of text between them, while
// decoded values of children are kept in between; each element's text pieces
// join only that element's text.
TEST(ReadXmlLog, JoinsTextPiecesAroundManyChildren) {
  constexpr std::size_t kRows = 5000;
  const auto i_text = [](std::size_t i) { return fmt_uint(i); };
  const struct {
    std::string_view what;
    std::function<std::string(std::size_t)> row;
    std::string_view summary;
    std::function<double(std::size_t)> rpm;
  } cases[] = {
      {"rows with decoded attribute values between runs of text",
       [&](std::size_t i) {
         // The zero is written as a reference, so row 12 has the RPM text 12 followed by 0, which
         // is 120, ten times the row number.
         return "<Row Time=\"" + i_text(i) + "\" RPM=\"" + i_text(i) + "&#48;\"/>";
       },
       "Row attributes [Time,RPM]", [](std::size_t i) { return 10.0 * i; }},
      {"a field in pieces around a self-closing record with decoded values",
       [&](std::size_t i) {
         // Four pieces make up one field: for row 12 they are 12, 5, 7 and 1, which gives 12571,
         // or 1000 times 12 plus 571. Mark has two attributes and so is a record itself, as often
         // as Row; Row is still chosen because its first record closes later.
         return "<Row><Time>" + i_text(i) + "</Time><RPM>" + i_text(i) +
                "<Mark a=\"&amp;\" b=\"&#50;\"/>5<![CDATA[7]]>&#49;</RPM></Row>";
       },
       "Row child_elements [Time,RPM]", [](std::size_t i) { return 1000.0 * i + 571; }},
      {"fields in pieces inside a row whose own text comes in pieces",
       [&](std::size_t i) {
         // The letters belong to the row and the digits to its fields. If the two were mixed, the
         // number of row 12 would no longer read as 120.
         return "<Row>a<!--c-->b<Time>" + i_text(i) + "</Time>c&amp;<RPM>" + i_text(i) +
                "<!--c-->&#48;</RPM>d</Row>";
       },
       "Row child_elements [Time,RPM]", [](std::size_t i) { return 10.0 * i; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<Log>";
    // These runs are text of the Log element. Each contains a reference, so decoded text of the
    // outer element builds up while the rows inside it are read.
    for (std::size_t i = 0; i < kRows; ++i) text += "note &amp; " + i_text(i) + c.row(i);
    const auto result = read(text + "end</Log>");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(summary(result), c.summary);
    const std::vector<double> rpm = column(result.value(), "RPM");
    ASSERT_EQ(rpm.size(), kRows);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      // The first time is 0, so making times relative changes nothing and each must equal its row
      // number. Values are whole numbers, which a double holds exactly at this size.
      wrong += rpm[i] != c.rpm(i) || result.value().data.time[i] != static_cast<double>(i);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ReadXmlLog, KeepsAttributesWithUnresolvableValuesAsBlanks) {
  // The attributes of the first row must still count as two although neither can be resolved;
  // otherwise only one record would remain and the log would be refused. The value 1 & 2 becomes
  // blank as a whole, not 1.
  const auto result = read("<Log><Row A=\"&x;\" B=\"1 & 2\"/><Row A=\"1\" B=\"2\"/></Log>");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(summary(result), "Row attributes [A,B]");
  EXPECT_EQ(texts(column(result.value(), "A")), (std::vector<std::string>{"NaN", "1"}));
  EXPECT_EQ(texts(column(result.value(), "B")), (std::vector<std::string>{"NaN", "2"}));
}

// A row's attributes follow its child fields, so an attribute wins over a
// child of the same name; the numeric test looks at the first of them.
TEST(ReadXmlLog, TakesTheLastValueButTestsTheFirst) {
  // The first row's fields run Time 0, RPM 1, X N/A, RPM 9, X 5. RPM takes the last value, 9. X
  // ends with a number in both rows, but its first value is N/A in each, so the field is dropped.
  const auto result = read(
      "<Log><Row RPM=\"9\" X=\"5\"><Time>0</Time><RPM>1</RPM><X>N/A</X></Row>"
      "<Row RPM=\"8\" X=\"6\"><Time>1</Time><RPM>2</RPM><X>n/a</X></Row></Log>");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(summary(result), "Row child_elements [Time,RPM]");
  EXPECT_EQ(texts(column(result.value(), "RPM")), (std::vector<std::string>{"9", "8"}));
  EXPECT_EQ(result.value().dropped_non_numeric, (std::vector<std::string>{"X"}));
}

// Covers durations, clock times, plain numbers with a point or a comma, and a date with a time.
// The first time is subtracted from all of them, so 100.5 and 100.52 become 0 and 0.02, and a log
// may start below zero.
TEST(ReadXmlLog, ReadsTimesAndMakesThemRelative) {
  const struct {
    std::string_view first;
    std::string_view second;
  } cases[] = {
      {"PT0S", "PT0.02S"},
      {"00:00:00", "00:00:00.02"},
      {"0", "0,02"},
      {"10:00:00", "10:00:00.02"},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.02Z"},
      {"-PT1S", "-PT0.98S"},
      {"100.5", "100.52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const auto result =
        read("<Log><Row Time=\"" + std::string(c.first) + "\" RPM=\"1\"/><Row Time=\"" +
             std::string(c.second) + "\" RPM=\"2\"/></Log>");
    ASSERT_TRUE(result.ok()) << result.error();
    const LogData& data = result.value().data;
    ASSERT_EQ(data.time.size(), 2u);
    // The first time minus itself is exactly 0, but a difference such as 100.52 - 100.5 is not
    // exactly 0.02 in binary, which is why the next check allows a tolerance.
    EXPECT_EQ(data.time[0], 0.0);
    EXPECT_NEAR(data.time[1], 0.02, 1e-9);
    // The channel made from the time field is shifted together with the time axis and does not
    // keep the original values.
    EXPECT_EQ(data.columns[0], data.time);
  }
}

TEST(ReadXmlLog, RecognisesTimeFieldNames) {
  const struct {
    std::string_view name;  // as written in the document
    // The decoded name with its case and outer spaces kept, though neither matters for recognising
    // it; no value means that the field is not taken as time.
    std::optional<std::string_view> time_channel;
  } cases[] = {
      {"Time", "Time"},
      {"TIME", "TIME"},
      {"LogTime", "LogTime"},
      {"Elapsed", "Elapsed"},
      {"Log_x0020_Time", "Log Time"},
      {"_x0020_log_x0020_time_x0020_", " log time "},
      {"Time_x0020__x0028_s_x0029_", "Time (s)"},
      {"TimeStamp", "TimeStamp"},
      {"Time_x0020_s", std::nullopt},
      {"Times", std::nullopt},
      {"Time_x0020__x0028_ms_x0029_", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name(c.name);
    const auto result =
        read("<Log><Row " + name + "=\"5\" RPM=\"1\"/><Row " + name + "=\"6\" RPM=\"2\"/></Log>");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().time_channel, c.time_channel);
    // The two outcomes can be told apart by the step: times 5 and 6 give 0 and 1 when the field is
    // recognised, whereas the fixed step of 20 ms applies when it is not.
    EXPECT_EQ(texts(result.value().data.time),
              (std::vector<std::string>{"0", c.time_channel ? "1" : "0.02"}));
  }
}

TEST(ReadXmlLog, UsesTheFirstTimeFieldAndKeepsTheOthersAsChannels) {
  const auto result = read(
      "<Log><Row RPM=\"1\" Elapsed=\"3\" Time=\"10\"/><Row RPM=\"2\" Elapsed=\"4\" "
      "Time=\"20\"/></Log>");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(summary(result), "Row attributes [RPM,Elapsed,Time]");
  // The order of the fields decides, not how well the name fits: Elapsed stands before Time in the
  // row.
  EXPECT_EQ(result.value().time_channel, "Elapsed");
  EXPECT_EQ(texts(result.value().data.time), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(texts(column(result.value(), "Elapsed")), (std::vector<std::string>{"0", "1"}));
  // Only the field chosen as the time axis is made relative; the other one keeps its values 10 and
  // 20.
  EXPECT_EQ(texts(column(result.value(), "Time")), (std::vector<std::string>{"10", "20"}));
}

TEST(ReadXmlLog, StepsTwentyMillisecondsWithoutATimeField) {
  const auto result = read(document(
      5, [](std::size_t i) { return "<Row RPM=\"" + fmt_uint(1000 + i) + "\" TPS=\"1\"/>"; }));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value().time_channel.has_value());
  EXPECT_EQ(summary(result), "Row attributes [RPM,TPS]");
  const std::vector<double>& time = result.value().data.time;
  ASSERT_EQ(time.size(), 5u);
  // Allows for rounding in the last places, so the reader may multiply by the row number or use
  // some other equally close way to reach the time.
  for (std::size_t i = 0; i < time.size(); ++i) EXPECT_DOUBLE_EQ(time[i], 0.02 * i);
}

// The message shows the decoded text with its spaces kept, so an escaped less-than sign appears as
// the character itself. A missing field and a value that cannot be resolved both show as empty,
// and a byte that is not UTF-8 appears as the replacement character.
TEST(ReadXmlLog, FailsOnABadTime) {
  const struct {
    std::size_t bad_row;
    std::string_view row;  // written at bad_row; the other rows have good times
    std::string_view error;
  } cases[] = {
      {4, "<Row RPM=\"1\" TPS=\"2\"/>", "Record 5: bad time ''"},
      {2, "<Row Time=\"abc\" RPM=\"1\"/>", "Record 3: bad time 'abc'"},
      {1, "<Row Time=\"P1D\" RPM=\"1\"/>", "Record 2: bad time 'P1D'"},
      {0, "<Row Time=\" &lt;1 \" RPM=\"1\"/>", "Record 1: bad time ' <1 '"},
      {1, "<Row Time=\"&bad;\" RPM=\"1\"/>", "Record 2: bad time ''"},
      {1, "<Row Time=\"1\xFF\" RPM=\"1\"/>", "Record 2: bad time '1\xEF\xBF\xBD'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto result = read(document(6, [&](std::size_t i) {
      // Each bad row keeps two attributes, so it still counts as a record and the log fails for
      // its time, not because the row was passed over.
      return i == c.bad_row ? std::string(c.row)
                            : "<Row Time=\"" + fmt_uint(i) + "\" RPM=\"1\" TPS=\"2\"/>";
    }));
    EXPECT_EQ(summary(result), c.error);
  }
}

// A time that is not a finite number, and a step back that is not a clock
// passing midnight, refuse the log; the row is the record number, as in
// "bad time", and the time is shown as written.
TEST(ReadXmlLog, RefusesTimesThatAreNotNumbersOrGoBack) {
  // Only clock times may wrap: the drop from 99999 to 0.12 is larger than half a day but is
  // between plain numbers, and 86340 to 1 is between durations, so both are refused. In the last
  // case the second time passes midnight, then 0.5 after 1 is a real step back; the message gives
  // both as times of day, without the added day. PT1e400S is too large for a double.
  const struct {
    std::vector<std::string_view> times;
    std::string_view error;
  } cases[] = {
      {{"inf", "0.02", "0.04"}, "Row 1 has a time that is not a number: 'inf'"},
      {{"0", " NaN ", "0.04"}, "Row 2 has a time that is not a number: ' NaN '"},
      {{"0", "PT1e400S"}, "Row 2 has a time that is not a number: 'PT1e400S'"},
      {{"0", "0.02", "0.04", "0.06", "0.08", "99999", "0.12"},
       "Time goes back at row 7 (0.12 s after 99999 s); export the log again"},
      {{"PT0S", "-PT1S"}, "Time goes back at row 2 (-1 s after 0 s); export the log again"},
      {{"2024-05-01T10:00:01", "2024-05-01T10:00:00"},
       "Time goes back at row 2 (36000 s after 36001 s); export the log again"},
      {{"PT23H59M", "PT1S"}, "Time goes back at row 2 (1 s after 86340 s); export the log again"},
      {{"23:59:59", "00:00:01", "00:00:00,5"},
       "Time goes back at row 3 (0.5 s after 1 s); export the log again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto result = read(document(c.times.size(), [&](std::size_t i) {
      return "<Row Time=\"" + std::string(c.times[i]) + "\" RPM=\"1\"/>";
    }));
    EXPECT_EQ(summary(result), c.error);
  }
}

// Equal neighbouring times pass; a clock time of day that drops by more
// than half a day has passed midnight and goes on a day later, in the time
// column too.
TEST(ReadXmlLog, KeepsEqualTimesAndRidesAcrossMidnight) {
  // One log may mix notations: the first case holds 1, 1, 1.5 and 1.5 seconds in three forms. In
  // the last case the times are 86399.5, then 0 and 0.5 with a day of 86400 added, which gives 0,
  // 0.5 and 1 after the start.
  const struct {
    std::vector<std::string_view> times;
    std::vector<double> seconds;
  } cases[] = {
      {{"PT1S", "PT1S", "1.5", "00:00:01.5"}, {0.0, 0.0, 0.5, 0.5}},
      {{"2024-05-01T23:59:59.98Z", "2024-05-02T00:00:00Z", "2024-05-02T00:00:00.02Z"},
       {0.0, 0.02, 0.04}},
      {{"23:59:59,5", "00:00:00", "00:00:00,5"}, {0.0, 0.5, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times.front());
    const auto result = read(document(c.times.size(), [&](std::size_t i) {
      return "<Row Time=\"" + std::string(c.times[i]) + "\" RPM=\"1\"/>";
    }));
    ASSERT_TRUE(result.ok()) << result.error();
    const LogData& data = result.value().data;
    ASSERT_EQ(data.time.size(), c.seconds.size());
    // The comparison allows a tolerance because subtracting times near 86400 leaves rounding
    // errors in the small differences.
    for (std::size_t i = 0; i < c.seconds.size(); ++i)
      EXPECT_NEAR(data.time[i], c.seconds[i], 1e-9);
    EXPECT_EQ(data.columns[0], data.time);
  }
}

TEST(ReadXmlLog, LeavesOutPrivateFields) {
  const auto result = read(
      "<Log>"
      "<Row Time=\"0\" Serial_x0020_Number=\"123\" GPS_x0020_Lat=\"51.5\" Rider=\"4\" "
      "Long_x0020_Accel=\"0.1\" Engine_x0020_Temp=\"80\" Longitudinal_x0020_G=\"0.2\" VIN=\"9\"/>"
      "<Row Time=\"1\" Serial_x0020_Number=\"123\" GPS_x0020_Lat=\"51.6\" Rider=\"4\" "
      "Long_x0020_Accel=\"0.3\" Engine_x0020_Temp=\"81\" Longitudinal_x0020_G=\"0.4\" VIN=\"9\"/>"
      "</Log>");
  ASSERT_TRUE(result.ok()) << result.error();
  // Long as a word of its own makes Long Accel private, but it does not match inside Longitudinal.
  EXPECT_EQ(summary(result), "Row attributes [Time,Engine Temp,Longitudinal G]");
  // Counts fields, not values: Serial Number, GPS Lat, Rider, Long Accel and VIN make 5, although
  // each occurs in both rows. They are not reported among the non-numeric fields.
  EXPECT_EQ(result.value().dropped_private, 5u);
  EXPECT_TRUE(result.value().dropped_non_numeric.empty());
}

TEST(ReadXmlLog, DropsFieldsWithoutANumberInTheFirst500Records) {
  const auto result = read(document(600, [](std::size_t i) {
    // Places the first number on either side of the limit: Early has it at index 499, the 500th
    // record, and is kept; Late has it at index 500 and is dropped, although its last 100 records
    // are numbers. On and Off read as 1 and 0, so Clutch counts as numeric.
    return "<Row Time=\"" + fmt_uint(i) + "\" Early=\"" + (i < 499 ? "N/A" : "5") + "\" Late=\"" +
           (i < 500 ? "N/A" : "5") + "\" Clutch=\"" + (i % 2 ? "Off" : "On") + "\" Note=\"x\"/>";
  }));
  ASSERT_TRUE(result.ok()) << result.error();
  const XmlLog& log = result.value();
  EXPECT_EQ(summary(result), "Row attributes [Time,Early,Clutch]");
  EXPECT_EQ(log.dropped_non_numeric, (std::vector<std::string>{"Late", "Note"}));
  const std::vector<double> clutch = column(log, "Clutch");
  EXPECT_EQ(texts({clutch[0], clutch[1], clutch[598], clutch[599]}),
            (std::vector<std::string>{"1", "0", "1", "0"}));
  // Early keeps its blanks: up to index 498 the text N/A reads as NaN, and the first number
  // follows at 499.
  EXPECT_EQ(texts({column(log, "Early")[498], column(log, "Early")[499]}),
            (std::vector<std::string>{"NaN", "5"}));
}

// Every field but the time field takes part in number-format detection over
// the first 2000 records: a note with an ungrouped comma makes the log's
// format decimal_comma, which reads 1,234 as 1.234 instead of 1234.
TEST(ReadXmlLog, DetectsTheNumberFormatOverTheFirst2000Records) {
  const struct {
    std::string_view what;
    // A row number beyond the document, such as 9999, means that no row gets the comma note.
    std::size_t note_row;  // the row whose note holds "Smith, J"
    std::string_view time;
    std::string_view note_field;
    std::string_view speed;
  } cases[] = {
      {"no comma note: grouped thousands", 9999, "1", "Note", "1234"},
      {"a comma note in the first record", 0, "1", "Note", "1.234"},
      {"a comma note in record 2000", 1999, "1", "Note", "1.234"},
      {"a comma note in record 2001 is not looked at", 2000, "1", "Note", "1234"},
      {"a private field takes part", 5, "1", "Rider", "1.234"},
      {"the time field does not", 9999, "0,5", "Note", "1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With 2001 rows, index 1999 is the last record looked at and index 2000 lies just past the
    // limit. The time is the same in every row, which is accepted because equal neighbouring times
    // pass.
    const auto result = read(document(2001, [&](std::size_t i) {
      return "<Row Time=\"" + std::string(c.time) + "\" Speed=\"1,234\" " +
             std::string(c.note_field) + "=\"" + (i == c.note_row ? "Smith, J" : "none") + "\"/>";
    }));
    ASSERT_TRUE(result.ok()) << result.error();
    // The format applies to the whole log, so the first row shows it even when the note stands far
    // below. The Rider field is left out as a channel, yet its text still changes how Speed is
    // read.
    EXPECT_EQ(fmt_num(column(result.value(), "Speed")[0]), c.speed);
  }
}

// Case does not matter, and an underscore, a hyphen or a no-break space separates words like a
// space does. A part inside a longer word is enough in Screwdriver Torque, but not in Username or
// Overheading. Latency and Longitudinal show that a similar beginning alone does not make a name
// private.
TEST(IsPrivateField, FollowsTheWordAndPartRules) {
  const struct {
    std::string_view name;
    bool private_field;
  } cases[] = {
      {"Serial Number", true},
      {"GPS Lat", true},
      {"Latitude", true},
      {"Rider", true},
      {"Rider_x", true},
      {"Long Accel", true},
      {"Bike Weight", true},
      {"Heading", true},
      {"VIN", true},
      {"Name", true},
      {"E-Mail", true},
      {"OWNER", true},
      {"Altitude (m)", true},
      {"gps_speed", true},
      {"lat-long", true},
      {"Lon", true},
      {"lng", true},
      {"Gear_Name", true},
      {"vin_code", true},
      {"Vindicator", true},
      {"Compass Heading", true},
      {"Engine Temp", false},
      {"Longitudinal G", false},
      {"Username", false},
      {"Latency", false},
      {"Plate", false},
      {"Overheading", false},
      {"Ride Height", false},
      {"Engine RPM", false},
      {"", false},
      {"Lap\xC2\xA0Name", true},
      {"G\xC3\xA9o", false},
      {"Driver Input", true},
      {"Screwdriver Torque", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_private_field(c.name), c.private_field) << c.name;
  }
}

// Everything up to the last colon is dropped, including bytes that are not UTF-8, so those leave
// no trace when they stand in the prefix. In the part that is kept they become replacement
// characters, and a name ending in a colon gives an empty one.
TEST(LocalName, KeepsThePartAfterTheLastColon) {
  const struct {
    std::string_view raw;
    std::string_view local;
  } cases[] = {
      {"xs:element", "element"},
      {"a:b:c", "c"},
      {"Row", "Row"},
      {"Row:", ""},
      {"\xFF:x", "x"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"p:caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_name(c.raw), c.local) << ::testing::PrintToString(c.raw);
  }
}

// An escape is _x, four characters for the number, and a closing underscore. A leading plus is
// accepted among the four, as in +041, but not further in. An escape that names no character stays
// as written, and its closing underscore may open the next one: _xD800_x0041_ becomes _xD800
// followed by A.
TEST(DecodeXmlName, ReplacesEscapesByTheirCharacters) {
  const struct {
    std::string_view text;
    // The result for _x0000_ needs an explicit length, because a view made from a plain literal
    // would end before the zero character and be empty.
    std::string_view decoded;
  } cases[] = {
      {"Engine_x0020_RPM", "Engine RPM"},
      {"_x0041__x0042_", "AB"},
      {"_x+041_", "A"},
      {"a_x00e9_b_x00E9_",
       "a\xC3\xA9"
       "b\xC3\xA9"},
      {"_x20AC_", "\xE2\x82\xAC"},
      {"_x0000_", std::string_view("\0", 1)},
      {"_xD800_", "_xD800_"},
      {"_xD800_x0041_", "_xD800A"},
      {"_x004_", "_x004_"},
      {"_x004G_", "_x004G_"},
      {"_x0041", "_x0041"},
      {"_X0041_", "_X0041_"},
      {"_x+_41_", "_x+_41_"},
      {"_x0+41_", "_x0+41_"},
      {"__x0041_", "_A"},
      {"plain_name", "plain_name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_xml_name(c.text), c.decoded) << c.text;
  }
}

}  // namespace
}  // namespace gearloom
