// The log operations: import through each reader, the reply, the stored log,
// the channel map argument and clearing.
#include <gtest/gtest.h>

#include "engine/core/base64.h"
#include "engine/core/sha256.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using LogImport = EngineTest;

// A minimal Log Box file: header block, one type-6 record carrying an RPM
// item and an ECU id item, zero padding to 1024 bytes.
std::string wrl_file(std::string_view ecu_id) {
  // The 512-byte header and the padding to 1024 make two blocks of 512, which is the block count
  // the import test expects.
  std::string bytes(512, '\0');
  bytes[0] = 0x28;
  bytes[1] = 0x02;
  std::string items = {1, 12, 2, 0x1F, 0x40};  // RPM 2000
  // An item's third byte counts the bytes after it: 2 for the RPM item, and for a ten-character id
  // 11, the zero byte plus the text. The string is built from a list of chars so that the zero
  // byte is kept; a plain literal would end there.
  items += std::string{9, 4, static_cast<char>(ecu_id.size() + 1), 0};
  items += ecu_id;
  // The length byte counts what follows it: six more header bytes, the items and the checksum
  // byte, hence the 7. A ten-character id gives 19 bytes of items and a length of 26. The cast is
  // needed because narrowing a size to char inside braces does not compile.
  std::string record = {0, 1, 2, static_cast<char>(items.size() + 7), 6, 0, 0, 0, 0, 0};
  record += items;
  record.push_back(0);  // checksum byte
  bytes += record;
  bytes.resize(1024, '\0');
  return bytes;
}

// Three rows 0.02 s apart give a duration of 0.04 s and a rate of 50 Hz. There is a Lambda column
// but no AFR column, so the import has to derive one.
const char* kCsv = "Time,RPM,Lambda\n0,1200,1.0\n0.02,1250,0.9\n0.04,1300,1.1\n";

TEST_F(LogImport, TextLogWithLambdaGetsAnAfrChannel) {
  Json reply = ok("log.import", {{"name", "ride.csv"}, {"text", kCsv}});
  EXPECT_EQ(reply["format"], "csv");
  EXPECT_EQ(reply["afr_from_lambda"], "Lambda");
  // The derived channel goes after the three columns of the file, so its index is 3 and the file's
  // own indexes do not move.
  EXPECT_EQ(reply["headers"], Json::parse(R"j(["Time","RPM","Lambda","AFR (from Lambda)"])j"));
  EXPECT_EQ(reply["map"]["afr"], 3);
  EXPECT_EQ(reply["map"]["rpm"], 1);
  EXPECT_EQ(reply["afr_status"], "ok");
  EXPECT_EQ(reply["samples"], 3);
  EXPECT_EQ(reply["duration_s"], 0.04);
  EXPECT_EQ(reply["xml"], nullptr);
  EXPECT_EQ(reply["summary"]["rate_hz"], 50.0);
  ASSERT_EQ(state.logs.size(), 1u);
  EXPECT_EQ(state.logs[0].file.name, "ride.csv");
  // The fingerprint and size describe the text as it was sent, without the derived channel.
  EXPECT_EQ(state.logs[0].file.sha256, sha256_hex(kCsv));
  EXPECT_EQ(state.logs[0].file.bytes, std::string_view(kCsv).size());
  EXPECT_EQ(state.logs[0].map.afr, 3u);
}

TEST_F(LogImport, XmlGoesToTheXmlReader) {
  // The byte order mark, newline and spaces before the first tag must not keep the text from being
  // recognised as XML.
  std::string xml =
      "\xEF\xBB\xBF\n  <Log><Row Time=\"0.00\" RPM=\"1200\"/><Row Time=\"0.02\" RPM=\"1300\"/>"
      "</Log>";
  Json reply = ok("log.import", {{"name", "ride.xml"}, {"text", xml}});
  EXPECT_EQ(reply["format"], "xml");
  EXPECT_EQ(reply["xml"]["record_element"], "Row");
  EXPECT_EQ(reply["xml"]["record_shape"], "attributes");
  EXPECT_EQ(reply["xml"]["time_channel"], "Time");
  // With neither an AFR nor a lambda channel there is nothing to derive from, so the status is
  // missing and the source is null.
  EXPECT_EQ(reply["afr_status"], "missing");
  EXPECT_EQ(reply["afr_from_lambda"], nullptr);
}

TEST_F(LogImport, LogBoxBytesComeAsBase64) {
  // The spaces and line ending around the base64 must be ignored by the decoder.
  std::string b64 = "  " + encode_base64(wrl_file("01044d0501")) + "\r\n";
  // When both b64 and text are sent, b64 wins: the reply is in wrl format although the text is a
  // valid CSV log.
  Json reply = ok("log.import", {{"name", "ride.wrl"}, {"b64", b64}, {"text", kCsv}});
  EXPECT_EQ(reply["format"], "wrl");
  // For a Log Box file these members are left out of the reply, whereas a text log without them
  // answers null.
  EXPECT_FALSE(reply.contains("xml"));
  EXPECT_FALSE(reply.contains("afr_from_lambda"));
  EXPECT_EQ(reply["samples"], 1);
  EXPECT_EQ(reply["map"]["rpm"], 1);
  const Json& wrl = reply["wrl"];
  EXPECT_EQ(wrl["blocks"], 2);
  EXPECT_EQ(wrl["records"], 1);
  EXPECT_EQ(wrl["ecu_id"], "01044d0501");
  // The log's id is in lower case and the profile's in upper case, so the match has to ignore
  // case.
  EXPECT_EQ(wrl["profile_ecu_id"], "01044D0501");
  EXPECT_EQ(wrl["ecu_matches_profile"], true);
  EXPECT_EQ(state.logs.at(0).file.bytes, 1024u);
  // Size and fingerprint are taken from the decoded bytes, so the way the base64 is wrapped cannot
  // change them.
  EXPECT_EQ(state.logs.at(0).file.sha256, sha256_hex(wrl_file("01044d0501")));

  // An id that differs from the profile's does not stop the import; the reply just reports the
  // mismatch.
  Json other = ok("log.import", {{"name", "b.wrl"}, {"b64", encode_base64(wrl_file("ABCD1234"))}});
  EXPECT_EQ(other["wrl"]["ecu_matches_profile"], false);
}

TEST_F(LogImport, FailuresAnswerASentenceAndStoreNothing) {
  struct Case {
    Json args;
    std::string error;
  };
  // A b64 that is null or a number counts as not given, so the complaint is about text. In
  // delimited text, positions count the header and blank lines: the time 0.06 follows a blank line
  // and is row 5. In XML they count records, so the first record is row 1.
  const Case cases[] = {
      {{{"text", kCsv}}, "bad 'name': invalid type: null, expected a string"},
      {{{"name", "x"}, {"b64", nullptr}}, "bad 'text': invalid type: null, expected a string"},
      {{{"name", "x"}, {"b64", 5}, {"text", 5}},
       "bad 'text': invalid type: integer `5`, expected a string"},
      {{{"name", "x"}, {"b64", "Zm9v!"}}, "Bad base64: Invalid symbol 33, offset 4."},
      {{{"name", "x"}, {"b64", encode_base64(kCsv)}},
       "This binary file is not a Woolich Log Box .wrl log. Export the log from WRT as XML "
       "instead."},
      {{{"name", "x"}, {"b64", ""}},
       "This binary file is not a Woolich Log Box .wrl log. Export the log from WRT as XML "
       "instead."},
      {{{"name", "x"}, {"text", ""}}, "Log file is empty"},
      {{{"name", "x"}, {"text", "A,B,C,D,E,F,G\n1,2,3,4,5,6,7\n\n1,2,3,4,5\n"}},
       "Row has 5 values, header has 7 (line 4)"},
      {{{"name", "x"}, {"text", "<Log><Row a=\"1\" b=\"2\"/></Log>"}},
       "The XML has fewer than 2 log records"},
      {{{"name", "x"}, {"text", "Time;RPM\n0;1000\nnan;1100\n"}},
       "Row 3 has a time that is not a number: 'nan'"},
      {{{"name", "x"}, {"text", "Time,RPM\n0,1000\n\n99999,1100\n0.06,1200\n"}},
       "Time goes back at row 5 (0.06 s after 99999 s); export the log again"},
      {{{"name", "x"},
        {"text", "<Log><Row Time=\"inf\" RPM=\"1\"/><Row Time=\"0\" RPM=\"2\"/></Log>"}},
       "Row 1 has a time that is not a number: 'inf'"},
  };
  for (const Case& c : cases) EXPECT_EQ(error("log.import", c.args), c.error) << write_json(c.args);
  // All cases share one state, so a log stored by any of them would show up here.
  EXPECT_TRUE(state.logs.empty());
}

TEST_F(LogImport, SemicolonLogIsCsv) {
  // With semicolons between the fields, a comma is read as the decimal mark: 0,5 is 0.5 s.
  Json reply = ok("log.import", {{"name", "x"}, {"text", "Time;RPM\n0;1000\n0,5;1100\n"}});
  EXPECT_EQ(reply["format"], "csv");
  EXPECT_EQ(reply["duration_s"], 0.5);
}

// The same bytes again, whatever their name or way in, would count every
// sample twice; they are refused and nothing changes.
TEST_F(LogImport, SameBytesTwiceAreRefused) {
  const std::string wrl = encode_base64(wrl_file("01044d0501"));
  ok("log.import", {{"name", "ride.csv"}, {"text", kCsv}});
  ok("log.import", {{"name", "ride.wrl"}, {"b64", wrl}});
  // Comparing the whole state reply before and after catches any change made by a refused import,
  // not just an extra log.
  const Json state_before = ok("state");
  struct Case {
    Json args;
    std::string error;
  };
  // The sentence gives the name just sent and then the name under which the bytes were first
  // stored.
  const Case cases[] = {
      {{{"name", "ride.csv"}, {"text", kCsv}},
       "ride.csv is already imported (the same file as ride.csv)"},
      {{{"name", "copy of ride.csv"}, {"text", kCsv}},
       "copy of ride.csv is already imported (the same file as ride.csv)"},
      {{{"name", "again.wrl"}, {"b64", " " + wrl + "\n"}},
       "again.wrl is already imported (the same file as ride.wrl)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error("log.import", c.args), c.error) << write_json(c.args);
  EXPECT_EQ(ok("state"), state_before);
  EXPECT_EQ(state.logs.size(), 2u);
}

// A long text is fingerprinted while its rows are read (on other threads):
// its fingerprint is the same as a short text's would be, its copy is
// refused, and a long text the reader refuses still gets the reader's
// sentence.
TEST_F(LogImport, LongTextsAreFingerprintedAndReadAsShortOnes) {
  std::string text = "Time,RPM,Lambda\n";
  // Rows are added until the text reaches 3 MiB. The times rise by 1 s from 0.5, so the reader
  // finds none going back, and RPM stays between 1000 and 9999.
  for (int row = 0; text.size() < (std::size_t{3} << 20); ++row) {
    text += std::to_string(row) + ".5," + std::to_string(1000 + row % 9000) + ",0.98\n";
  }
  const Json reply = ok("log.import", {{"name", "long.csv"}, {"text", text}});
  ASSERT_EQ(state.logs.size(), 1u);
  EXPECT_EQ(state.logs[0].file.sha256, sha256_hex(text));
  EXPECT_EQ(state.logs[0].file.bytes, text.size());
  EXPECT_EQ(reply["samples"], state.logs[0].data.time.size());
  EXPECT_EQ(error("log.import", {{"name", "again.csv"}, {"text", text}}),
            "again.csv is already imported (the same file as long.csv)");
  EXPECT_EQ(error("log.import", {{"name", "bad.csv"}, {"text", text + "1,2\n"}}),
            "Row has 2 values, header has 3 (line " +
                std::to_string(state.logs[0].data.time.size() + 2) + ")");
  EXPECT_EQ(state.logs.size(), 1u);
}

TEST_F(LogImport, ADifferentFileWithTheSameNameIsImported) {
  ok("log.import", {{"name", "ride.csv"}, {"text", kCsv}});
  // One more row changes the fingerprint, and that, not the name, decides whether a file is a
  // duplicate.
  ok("log.import", {{"name", "ride.csv"}, {"text", std::string(kCsv) + "0.06,1350,1.0\n"}});
  ASSERT_EQ(state.logs.size(), 2u);
  EXPECT_NE(state.logs[0].file.sha256, state.logs[1].file.sha256);
  EXPECT_EQ(ok("state")["logs"].size(), 2u);
}

TEST_F(LogImport, AClearedLogCanBeImportedAgain) {
  ok("log.import", {{"name", "ride.csv"}, {"text", kCsv}});
  // Clearing must forget the fingerprints along with the logs, or the next import would be refused
  // as a copy.
  ok("log.clear");
  ok("log.import", {{"name", "ride.csv"}, {"text", kCsv}});
  EXPECT_EQ(state.logs.size(), 1u);
}

TEST_F(LogImport, SetMapReplacesTheWholeMap) {
  ok("log.import", {{"name", "a"}, {"text", kCsv}});
  // The import had mapped afr to channel 3. The new map names rpm alone, so afr ends up unset
  // instead of keeping its old value.
  EXPECT_EQ(ok("log.set_map", {{"index", 0}, {"map", {{"rpm", 0}}}}), Json({{"ok", true}}));
  EXPECT_EQ(state.logs[0].map.rpm, 0u);
  EXPECT_FALSE(state.logs[0].map.afr.has_value());

  EXPECT_EQ(error("log.set_map", {{"index", 1}, {"map", Json::object()}}), "No such log");
  // Log 1 does not exist here either, yet the malformed map is reported, so the arguments are read
  // before the log is looked up.
  EXPECT_EQ(error("log.set_map", {{"index", 1}, {"map", {0, 1}}}),
            "bad 'map': invalid length 2, expected struct ChannelMap with 7 elements");
  EXPECT_EQ(error("log.set_map", {{"map", Json::object()}}),
            "bad 'index': invalid type: null, expected usize");
  // The log has four channels including the derived AFR, numbered 0 to 3, so 4 is the first index
  // out of range.
  EXPECT_EQ(error("log.set_map", {{"index", 0}, {"map", {{"tps", 4}}}}),
            "The tps channel index 4 is past this log's 4 channels");
  // The refused map had no rpm entry, so rpm still being 0 shows that the earlier map was kept.
  EXPECT_EQ(state.logs[0].map.rpm, 0u);
}

TEST_F(LogImport, ClearDropsLogsAndKnockImports) {
  // Clearing when nothing has been imported succeeds as well.
  EXPECT_EQ(ok("log.clear"), Json({{"ok", true}}));
  ok("log.import", {{"name", "a"}, {"text", kCsv}});
  // Placed in the state directly, with no knock log to read. Knock imports are keyed by log index,
  // so one that outlived the clear would belong to whichever log next became number 0.
  state.knock_imports.emplace(0, KnockRows{});
  ok("log.clear");
  EXPECT_TRUE(state.logs.empty());
  EXPECT_TRUE(state.knock_imports.empty());
}

}  // namespace
}  // namespace gearloom::testing
