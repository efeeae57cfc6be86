// Tests of the Log Box .wrl reader on files built byte by byte: recognition,
// item decoding, the time origin, counts and notes, every refusal, the tail
// after the last record, hostile bytes and the room the columns keep.
#include "engine/logs/wrllog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gearloom {
namespace {

using namespace std::string_literals;

// The first 512-byte block is the header, so this is the earliest place a record may start. Tests
// that pass no other start use it, which fixes the offsets in the expected messages: an 11-byte
// record with no items here ends at 523.
constexpr std::size_t kRecordsAt = 512;

// The order is the column order the reader must produce, because column_of turns a name into an
// index through this list. LogTime is at index 0 and is filled in each row, so loops that look for
// blank values start at 1.
const std::vector<std::string> kChannels = {
    "LogTime",
    "RPM",
    "ETV",
    "IAP",
    "AFR",
    "CoolantTemperature",
    "InletAirTemperature",
    "ManifoldPressure",
    "IgnitionAdvance",
    "VehicleSpeed",
};

// Raw clock fields as they go into a record, with no range check or carry. Tests rely on this to
// write 48 hours or 65535 milliseconds. Hours, minutes and seconds take one byte each and
// milliseconds two, so larger values lose their high bits.
struct Clock {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int millis = 0;
};

// Takes ints so that callers can write 0xFF without a narrowing error. Each value keeps only its
// low eight bits, which record uses when it splits milliseconds into two bytes.
std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Class, type, data length and data.
std::string item(int cls, int type, std::string_view data) {
  // The length has one byte, so data over 255 bytes would get a length that no longer matches it.
  // The string_view may hold zero bytes, but a plain literal passed here ends at its first zero;
  // such data needs the s suffix.
  return bytes_of({cls, type, static_cast<int>(data.size())}) + std::string(data);
}

std::string item(int cls, int type, std::initializer_list<int> data) {
  return item(cls, type, bytes_of(data));
}

// Marker, length, type, time, items and a checksum byte that is never read.
std::string record(int type, Clock clock, std::string_view items = {}) {
  // The length byte counts what follows it: type, five time bytes, items and checksum, hence items
  // plus 7. With no items it is 7 and the whole record takes 4 + 7 = 11 bytes; the first item
  // starts 10 bytes in. Items may total at most 248 bytes before the length byte wraps.
  // Milliseconds go high byte first.
  return bytes_of({0x00, 0x01, 0x02, static_cast<int>(items.size() + 7), type, clock.hours,
                   clock.minutes, clock.seconds, clock.millis >> 8, clock.millis & 0xFF}) +
         std::string(items) + "\x5A";
}

// Type 6 makes the reader emit a log row. Type 0, written with record directly, only updates the
// values that later rows carry.
std::string row(Clock clock = {}, std::string_view items = {}) { return record(6, clock, items); }

// Header 28 02, zeros up to `at`, the record bytes, then `pad` up to whole
// 512-byte blocks (two at least).
std::string wrl_file(std::string_view records, std::size_t at = kRecordsAt, char pad = '\0') {
  // The zero fill also supplies byte 511, which lets a test form a marker across the header's end
  // by starting its records with 01 02. `at` must be at least 2 for the header bytes to fit.
  std::string file(at, '\0');
  file[0] = 0x28;
  file[1] = 0x02;
  file += records;
  // Rounds up to a multiple of 512 with a floor of 1024. One plain row ends at 523 and gives 1024;
  // a row placed at 1023 ends at 1034 and gives 1536.
  const std::size_t size = std::max<std::size_t>(1024, (file.size() + 511) / 512 * 512);
  file.resize(size, pad);
  return file;
}

// The first `size` bytes of a file: a record may then run past its end.
std::string cut(std::string file, std::size_t size) {
  // Callers build a file whose last record crosses 1024, which wrl_file pads to 1536, then cut it
  // back to 1024. The result is still whole blocks, so the size check passes and the record's own
  // length is what runs past the end.
  file.resize(size);
  return file;
}

std::size_t column_of(std::string_view channel) {
  for (std::size_t c = 0; c < kChannels.size(); ++c) {
    if (kChannels[c] == channel) return c;
  }
  // ADD_FAILURE is used because the fatal gtest macros only work in functions returning void. The
  // test is marked failed and goes on with index 0, a valid column.
  ADD_FAILURE() << "no channel " << channel;
  return 0;
}

// For files that must be accepted. A refusal fails the test with the reader's sentence and yields
// an empty log, so callers check sizes with ASSERT before they index into columns.
WrlLog read_wrl_ok(std::string_view bytes) {
  Result<WrlLog> read = read_wrl_log("ride.wrl", bytes);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? std::move(read).value() : WrlLog{};
}

std::vector<double> column(const WrlLog& log, std::string_view channel) {
  const std::size_t c = column_of(channel);
  // A log without this column gives an empty vector, so the caller's comparison fails instead of
  // reading out of bounds.
  return c < log.data.columns.size() ? log.data.columns[c] : std::vector<double>{};
}

TEST(WrlLog, ReadsTheSmallestFileAsOneBlankRow) {
  const std::string file = wrl_file(row({10, 20, 30, 400}));
  ASSERT_EQ(file.size(), 1024u);
  EXPECT_TRUE(is_wrl_log(file));
  const WrlLog log = read_wrl_ok(file);

  EXPECT_EQ(log.data.name, "ride.wrl");
  EXPECT_EQ(log.data.source, 'w');
  EXPECT_EQ(log.data.channels, kChannels);
  EXPECT_EQ(log.data.time, std::vector<double>{0.0});
  ASSERT_EQ(log.data.columns.size(), 10u);
  EXPECT_EQ(log.data.columns[0], std::vector<double>{0.0});
  // Channels that no item has set are NaN, not zero. NaN is unequal to itself, so a vector
  // comparison could not check this.
  for (std::size_t c = 1; c < 10; ++c) {
    SCOPED_TRACE(kChannels[c]);
    ASSERT_EQ(log.data.columns[c].size(), 1u);
    EXPECT_TRUE(std::isnan(log.data.columns[c][0]));
  }
  EXPECT_EQ(log.records, 1u);
  EXPECT_EQ(log.blocks, 2u);
  // Padding counts as tail: 1024 - 512 - 11 leaves 501 bytes.
  EXPECT_EQ(log.truncated_tail_bytes, 1024u - 512u - 11u);
  EXPECT_EQ(log.dropped_header_fields, 0u);
  EXPECT_EQ(log.afr_items, 0u);
  EXPECT_FALSE(log.ecu_id.has_value());
  EXPECT_TRUE(log.undecoded.empty());
  EXPECT_EQ(log.notes, std::vector<std::string>{"Decoded from the raw Log Box .wrl (format worked "
                                                "out from a WRT XML pair; checksum not verified)"});
}

// The marker is three bytes, but a fourth, the length, must also fit: 1020 of 1024 passes and 1021
// does not. The length value is not judged here, since 0 is accepted. The marker must start inside
// the second block, so 1023 of a longer file passes, although the marker itself crosses the block
// end, and 1024 fails.
TEST(WrlLog, RecognisesOnlyWholeBlocksWithHeaderAndEarlyMarker) {
  std::string other_family = wrl_file(row());
  other_family[0] = 0x29;
  std::string other_version = wrl_file(row());
  other_version[1] = 0x03;
  std::string ragged = wrl_file(row());
  // Leaves 1023 bytes with header and marker intact, so only the size rule can reject it.
  ragged.pop_back();
  const struct {
    const char* what;
    std::string file;
    bool expected;
  } cases[] = {
      {"marker at 512", wrl_file(row()), true},
      {"marker at 1020 of 1024", wrl_file(bytes_of({0, 1, 2, 0}), 1020), true},
      {"marker at 1021 of 1024", wrl_file(bytes_of({0, 1, 2}), 1021), false},
      {"marker at 1023 of 1536", wrl_file(row(), 1023), true},
      {"marker only at 1024", wrl_file(row(), 1024), false},
      {"marker starting at 511", wrl_file(bytes_of({1, 2})), false},
      {"no marker", wrl_file(""), false},
      {"other header byte 0", other_family, false},
      {"other header byte 1", other_version, false},
      {"1023 bytes", ragged, false},
      {"one block", wrl_file(row()).substr(0, 512), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_wrl_log(c.file), c.expected);
  }
}

// Data is a big-endian number scaled per channel. RPM is raw / 4: 0x1F40 is 8000, giving 2000.
// Ignition is raw / 2 - 64: 0x95 is 149, giving 10.5. ETV is (raw - 30) / 170 * 100, so 30 gives
// 0, 200 gives 100 and lower values go negative. Temperatures are raw - 40. Empty data reads as
// zero before scaling, hence -40 for coolant.
TEST(WrlLog, DecodesEachKnownItem) {
  const struct {
    std::string item;
    std::vector<std::pair<std::string_view, double>> values;  // all other columns stay NaN
  } cases[] = {
      {item(1, 12, {0x1F, 0x40}), {{"RPM", 2000}}},
      {item(1, 12, {}), {{"RPM", 0}}},
      {item(1, 12, {0xAA, 0, 0, 0, 0, 0, 0, 0x1F, 0x40}), {{"RPM", 2000}}},  // last eight bytes
      {item(1, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       {{"RPM", 18446744073709551615.0 * 0.25}}},
      {item(1, 14, {0x80}), {{"IgnitionAdvance", 0}}},
      {item(1, 14, {0x00}), {{"IgnitionAdvance", -64}}},
      {item(1, 14, {0x95}), {{"IgnitionAdvance", 10.5}}},
      {item(1, 17, {200}), {{"ETV", 100}}},
      {item(1, 17, {30}), {{"ETV", 0}}},
      {item(1, 17, {0}), {{"ETV", -30.0 / 170 * 100}}},
      {item(1, 5, {}), {{"CoolantTemperature", -40}}},
      {item(1, 5, {0x01, 0x00}), {{"CoolantTemperature", 216}}},
      {item(1, 15, {65}), {{"InletAirTemperature", 25}}},
      {item(1, 13, {123}), {{"VehicleSpeed", 123}}},
      {item(1, 11, {101}), {{"IAP", 101}, {"ManifoldPressure", 101}}},
      {item(32, 1, {0x93}), {{"AFR", 14.7}}},
      {item(32, 1, {0x93, 0xFF}), {{"AFR", 14.7}}},  // first byte only
      {item(32, 1, {}), {{"AFR", 0}}},
  };
  // Each item gets a file of its own, so a value that lands in a wrong column shows up as a
  // missing NaN there.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.item));
    const WrlLog log = read_wrl_ok(wrl_file(row({}, c.item)));
    ASSERT_EQ(log.data.columns.size(), 10u);
    for (std::size_t col = 1; col < 10; ++col) {
      SCOPED_TRACE(kChannels[col]);
      ASSERT_EQ(log.data.columns[col].size(), 1u);
      const double value = log.data.columns[col][0];
      std::optional<double> expected;
      for (const auto& [channel, v] : c.values) {
        if (channel == kChannels[col]) expected = v;
      }
      if (expected) {
        // Exact equality is intended: a scale computed by another order of floating-point steps
        // may differ in the last bit and fail here.
        EXPECT_EQ(value, *expected);
      } else {
        EXPECT_TRUE(std::isnan(value)) << value;
      }
    }
  }
}

// The count goes up per AFR item, while the note appears once for the whole log. The RPM item in
// the second row must not add to the count.
TEST(WrlLog, AfrItemsAddTheirNoteAndCount) {
  const WrlLog log = read_wrl_ok(
      wrl_file(row({}, item(32, 1, {0x93})) + row({}, item(32, 1, {0x94}) + item(1, 12, {8}))));
  EXPECT_EQ(log.afr_items, 2u);
  EXPECT_EQ(column(log, "AFR"), (std::vector<double>{14.7, 14.8}));
  ASSERT_EQ(log.notes.size(), 2u);
  EXPECT_EQ(
      log.notes[1],
      "AFR scale (first byte / 10) is inferred, not yet confirmed against a WRT export with a "
      "wideband");
}

// Type 0 records set RPM to 2000 and coolant to 120 - 40 = 80 before any row exists, and the first
// row already shows both. AFR arrives in the second row, so the first stays NaN. The 23:00 values
// record changes RPM to 1000 for later rows but must not touch the clock: if it did, the following
// row at 9:59:59.750 would look like a passed midnight.
TEST(WrlLog, RowsCarryValuesAndTimeFromTheFirstRowRecord) {
  const std::string records = record(0, {10, 0, 0, 0}, item(1, 12, {0x1F, 0x40})) +
                              record(0, {10, 0, 1, 0}, item(1, 5, {120})) + row({10, 0, 5, 0}) +
                              row({10, 0, 6, 500}, item(32, 1, {0x93})) +
                              record(0, {23, 0, 0, 0}, item(1, 12, {0x0F, 0xA0})) +
                              row({9, 59, 59, 750}) +   // earlier than the first row
                              row({10, 0, 4, 65535}) +  // milliseconds beyond a second
                              row({11, 2, 3, 4});
  const WrlLog log = read_wrl_ok(wrl_file(records));
  // Record times in seconds since midnight, rows relative to the first row.
  auto at = [](double h, double m, double s, double ms) {
    // Milliseconds are added to the seconds before dividing, so 4 s and 65535 ms make 69.535 s
    // without any carry. The times are compared exactly below, so they are computed in doubles
    // rather than typed as rounded decimals.
    return (h * 60 + m) * 60 + (s * 1000 + ms) / 1000;
  };
  // The origin is the first row, not the first record at 10:00:00. The earlier row therefore gets
  // -5.25 s.
  const double origin = at(10, 0, 5, 0);
  const std::vector<double> times = {0, at(10, 0, 6, 500) - origin, at(9, 59, 59, 750) - origin,
                                     at(10, 0, 4, 65535) - origin, at(11, 2, 3, 4) - origin};
  // A check on the helper itself: from 10:00:05 to 11:02:03.004 is 3718.004 s.
  EXPECT_NEAR(times[4], 3718.004, 1e-9);
  EXPECT_EQ(log.data.time, times);
  EXPECT_EQ(column(log, "LogTime"), times);
  EXPECT_EQ(log.records, 5u);
  EXPECT_EQ(column(log, "RPM"), (std::vector<double>{2000, 2000, 1000, 1000, 1000}));
  EXPECT_EQ(column(log, "CoolantTemperature"), (std::vector<double>{80, 80, 80, 80, 80}));
  const std::vector<double> afr = column(log, "AFR");
  ASSERT_EQ(afr.size(), 5u);
  EXPECT_TRUE(std::isnan(afr[0]));
  EXPECT_EQ((std::vector<double>(afr.begin() + 1, afr.end())),
            (std::vector<double>{14.7, 14.7, 14.7, 14.7}));
}

TEST(WrlLog, RowsRunOnPastMidnight) {
  // Only a drop of more than half a day, and no more than a day, passes
  // midnight; any other step back is kept as it stands.
  struct Case {
    std::vector<Clock> clocks;
    std::vector<double> times;
  };
  // In the first case the small step from 20 ms back to 10 ms stays a step back. The second passes
  // midnight twice, so the day offset must add up: 23:30 is 91800, then 0:30 is a drop of 82800
  // and becomes 91800 - 82800 + 86400 = 95400. A drop of exactly 43200 s is kept, one millisecond
  // more wraps to 43199.999, and 172800 s is over a day and is kept.
  const std::vector<Case> cases = {
      {{{23, 59, 59, 960}, {0, 0, 0, 0}, {0, 0, 0, 20}, {0, 0, 0, 10}, {0, 1, 0, 0}},
       {0, 0.04, 0.06, 0.05, 60.04}},
      {{{22, 0, 0, 0}, {23, 0, 0, 0}, {0, 0, 0, 0}, {23, 30, 0, 0}, {0, 30, 0, 0}},
       {0, 3600, 7200, 91800, 95400}},
      {{{12, 0, 0, 0}, {0, 0, 0, 0}}, {0, -43200}},
      {{{12, 0, 0, 1}, {0, 0, 0, 0}}, {0, 43199.999}},
      {{{48, 0, 0, 0}, {0, 0, 0, 0}}, {0, -172800}},
  };
  for (const Case& c : cases) {
    std::string records;
    for (const Clock& clock : c.clocks) records += row(clock);
    const WrlLog log = read_wrl_ok(wrl_file(records));
    ASSERT_EQ(log.data.time.size(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      // A tolerance is needed because the expected times are typed decimals, while the reader's
      // come from subtracting large second counts.
      EXPECT_NEAR(log.data.time[i], c.times[i], 1e-6)
          << "row " << i << " of a " << c.times.size() << "-row case";
    }
  }
}

// Unknown items are counted under "class:type" and sorted as text, so 1:10 comes before 1:7 and
// 255:255 before 2:0. Certain class 1 and class 9 items count as dropped header fields instead and
// add no note, which leaves the format note last. The 9:4 item is the ECU identity and belongs to
// neither count, hence 6 of the 7 items.
TEST(WrlLog, CountsUndecodedAndHeaderItems) {
  const struct {
    const char* what;
    std::string items;
    std::vector<std::pair<std::string, std::uint64_t>> undecoded;
    std::uint64_t dropped;
    std::string last_note;
  } cases[] = {
      {"two names",
       item(1, 7, {1}) + item(40, 1, {}) + item(1, 7, {2, 3}),
       {{"1:7", 2}, {"40:1", 1}},
       0,
       "Undecoded channels (raw values not kept): 1:7 x2, 40:1 x1"},
      {"byte order of names",  // ':' sorts after every digit
       item(32, 2, {}) + item(1, 7, {}) + item(255, 255, {}) + item(1, 10, {}) + item(2, 0, {}) +
           item(32, 0, {}),
       {{"1:10", 1}, {"1:7", 1}, {"255:255", 1}, {"2:0", 1}, {"32:0", 1}, {"32:2", 1}},
       0,
       "Undecoded channels (raw values not kept): 1:10 x1, 1:7 x1, 255:255 x1, 2:0 x1, 32:0 x1, "
       "32:2 x1"},
      {"header fields",
       item(1, 0, {}) + item(1, 28, {1}) + item(1, 32, {1, 2}) + item(1, 64, {}) + item(9, 0, {}) +
           item(9, 5, {}) + item(9, 4, {0, 'A', 'B', 'C', 'D'}),
       {},
       6,
       "Decoded from the raw Log Box .wrl (format worked out from a WRT XML pair; checksum not "
       "verified)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Items spread over a values record and a row record count alike.
    const std::size_t half = c.items.size() / 2;
    // The loop steps over whole items, three head bytes plus the data length, so the cut never
    // falls inside one. In the first case the items take 4, 3 and 5 bytes and half is 6, so the
    // split lands at 7 and the two 1:7 items end up in different records, yet must be counted
    // together. The unsigned cast keeps lengths over 127 from going negative.
    std::size_t split = 0;
    while (split < half) split += 3 + static_cast<std::uint8_t>(c.items[split + 2]);
    const WrlLog log =
        read_wrl_ok(wrl_file(record(0, {}, std::string_view(c.items).substr(0, split)) +
                             row({}, std::string_view(c.items).substr(split))));
    EXPECT_EQ(log.undecoded, c.undecoded);
    EXPECT_EQ(log.dropped_header_fields, c.dropped);
    ASSERT_FALSE(log.notes.empty());
    EXPECT_EQ(log.notes.back(), c.last_note);
    // Neither kind of item may leave a value in a column.
    for (std::size_t col = 1; col < log.data.columns.size(); ++col) {
      EXPECT_TRUE(std::isnan(log.data.columns[col].at(0))) << kChannels[col];
    }
  }
}

// The unknown item comes before the AFR item in the record, so the order of notes cannot come from
// the order of items.
TEST(WrlLog, NotesComeInTheirOrder) {
  const WrlLog log = read_wrl_ok(wrl_file(row({}, item(40, 1, {}) + item(32, 1, {0x93}))));
  ASSERT_EQ(log.notes.size(), 3u);
  EXPECT_TRUE(log.notes[0].starts_with("Decoded from the raw Log Box .wrl"));
  EXPECT_TRUE(log.notes[1].starts_with("AFR scale"));
  EXPECT_EQ(log.notes[2], "Undecoded channels (raw values not kept): 40:1 x1");
}

// The first data byte is skipped, then characters are taken up to a zero byte or the end. The
// result is kept only if it has 4 to 20 ASCII letters or digits; otherwise an earlier identity
// stays as it was.
TEST(WrlLog, AcceptsOnlyAlphanumericEcuIdentities) {
  const struct {
    const char* what;
    // Data with zero bytes needs the s suffix to keep its full length. The strings of sevens are
    // joined to the leading zero at run time because "\07" in one literal would be a single octal
    // escape.
    std::string items;
    std::optional<std::string> ecu_id;
  } cases[] = {
      {"ten characters", item(9, 4, "\0AB12CD34EF"s), "AB12CD34EF"},
      {"hyphen inside", item(9, 4, "\0AB12-D34EF"s), std::nullopt},
      {"no data", item(9, 4, ""), std::nullopt},
      {"one byte", item(9, 4, "\0"s), std::nullopt},
      {"single letter after the first byte", item(9, 4, "\0A"s), std::nullopt},
      {"three characters", item(9, 4, "\0ABC"s), std::nullopt},
      {"four characters", item(9, 4, "\0abC1"s), "abC1"},
      {"twenty characters", item(9, 4, "\0"s + std::string(20, '7')), std::string(20, '7')},
      {"twenty-one characters", item(9, 4, "\0"s + std::string(21, '7')), std::nullopt},
      {"stops at a zero byte", item(9, 4, "\0ABCD\0-+"s), "ABCD"},
      {"zero byte first", item(9, 4, "\0\0ABCD"s), std::nullopt},
      {"first byte not read", item(9, 4, "-ABCD"), "ABCD"},
      {"Latin-1 letter", item(9, 4, "\0ABCD\xE9"s), std::nullopt},
      {"space", item(9, 4, "\0AB CD"s), std::nullopt},
      {"later accepted replaces", item(9, 4, "\0FIRST1"s) + item(9, 4, "\0SECOND2"s), "SECOND2"},
      {"later rejected keeps", item(9, 4, "\0FIRST1"s) + item(9, 4, "\0NO_2"s), "FIRST1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WrlLog log = read_wrl_ok(wrl_file(row({}, c.items)));
    EXPECT_EQ(log.ecu_id, c.ecu_id);
    // A rejected identity is neither a dropped field nor an undecoded item; it vanishes without a
    // count.
    EXPECT_EQ(log.dropped_header_fields, 0u);
    EXPECT_TRUE(log.undecoded.empty());
  }
}

// The offsets follow from the layout: the first record is at 512, its first item at 522, the next
// record at 523. After a five-byte item the second item is at 527. Items must end before the
// checksum byte, so an item whose data would need that byte overruns, even though it still fits
// the record. Padding must run to the end of the file; anything else after it is reported where
// the padding began.
TEST(WrlLog, RefusesFilesItCannotRead) {
  const std::string framing =
      " (expected 00 01 02). The file may be a different Log Box format; export XML from WRT "
      "instead.";
  std::string unknown_header = wrl_file(row());
  unknown_header[0] = 0x27;
  std::string other_family = wrl_file(row());
  other_family[1] = 0x04;
  std::string short_file = wrl_file(row());
  short_file.resize(1000);
  std::string one_block = wrl_file(row());
  // 512 is a whole number of blocks, but two are the minimum, and the same sentence covers both
  // refusals.
  one_block.resize(512);
  std::string marker_in_header = wrl_file("");
  // Puts a full marker in the last three bytes of the header. The search starts at 512, so it must
  // not be found.
  marker_in_header.replace(509, 3, bytes_of({0, 1, 2}));
  const struct {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"1000 bytes", short_file,
       "Not a Log Box .wrl file: 1000 bytes is not a whole number of 512-byte blocks"},
      {"one block", one_block,
       "Not a Log Box .wrl file: 512 bytes is not a whole number of 512-byte blocks"},
      {"empty", "", "Not a Log Box .wrl file: 0 bytes is not a whole number of 512-byte blocks"},
      {"header byte 0", unknown_header, "Not a Log Box .wrl file: unknown header"},
      {"header byte 1", other_family, "Not a Log Box .wrl file: unknown header"},
      {"no marker", wrl_file(""), "No log records found after the .wrl header"},
      {"marker inside the header", marker_in_header, "No log records found after the .wrl header"},
      {"marker only at 1024", wrl_file(row(), 1024), "No log records found after the .wrl header"},
      {"other bytes after a record", wrl_file(row() + "\x55"),
       "Record framing lost at byte 523" + framing},
      {"other framing", wrl_file(row() + bytes_of({0, 1, 3, 7})),
       "Record framing lost at byte 523" + framing},
      {"records after padding", wrl_file(row() + std::string(600, '\0') + row()),
       "Record framing lost at byte 523" + framing},
      {"padding then other bytes", wrl_file(row() + bytes_of({0xFF, 0, 0, 0xFF, 0, 9})),
       "Record framing lost at byte 523" + framing},
      {"length 6", wrl_file(bytes_of({0, 1, 2, 6, 6, 0, 0, 0, 0, 0})),
       "Record at byte 512 is too short (6)"},
      {"length 0 after a row", wrl_file(row() + bytes_of({0, 1, 2, 0})),
       "Record at byte 523 is too short (0)"},
      {"type 0x0a", wrl_file(record(0x0A, {})), "Unknown record type 0x0a at byte 512"},
      {"type 0xff after a row", wrl_file(row() + record(0xFF, {})),
       "Unknown record type 0xff at byte 523"},
      {"type 0x10", wrl_file(record(0x10, {})), "Unknown record type 0x10 at byte 512"},
      {"item head reaches the last byte", wrl_file(row({}, bytes_of({40, 1}))),
       "Item overruns its record near byte 522"},
      {"item data reaches the last byte", wrl_file(row({}, bytes_of({40, 1, 3, 1, 2}))),
       "Item overruns its record near byte 522"},
      {"item data far beyond", wrl_file(row({}, bytes_of({40, 1, 255}))),
       "Item overruns its record near byte 522"},
      {"second item", wrl_file(row({}, item(1, 12, {0x1F, 0x40}) + bytes_of({1, 5, 1}))),
       "Item overruns its record near byte 527"},
      {"overrun in a values record", wrl_file(record(0, {}, bytes_of({1}))),
       "Item overruns its record near byte 522"},
      {"values records only", wrl_file(record(0, {}, item(1, 12, {1})) + record(0, {})),
       "The .wrl file has no log rows"},
      {"row record cut off", cut(wrl_file(row({}, std::string(40, '\0')), 1000), 1024),
       "The .wrl file has no log rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<WrlLog> read = read_wrl_log("ride.wrl", c.file);
    ASSERT_FALSE(read.ok());
    // The whole sentence is compared, so any change to the reader's wording or byte offsets has to
    // be made here too.
    EXPECT_EQ(read.error(), c.message);
  }
}

// A record that runs past the end counts as tail, not as an error, even with a type that would be
// refused in a whole record. From 1000, the first row ends at 1011 and leaves 13 bytes. Three
// stray bytes are too few for a marker and length, so they are tail as well, whereas the same kind
// of byte with more data after it is lost framing.
TEST(WrlLog, CountsTheTailAfterTheLastWholeRecord) {
  std::string ff_padding = wrl_file(row(), kRecordsAt, '\xFF');
  std::string mixed_padding = wrl_file(row() + bytes_of({0xFF, 0xFF, 0, 0xFF}));
  std::string hundred_rows;
  // 100 rows of 11 bytes end at 1612, past the second block, and the file is padded to 2048. The
  // seconds fall from 59 to 0 once, far too small a drop to count as midnight.
  for (int i = 0; i < 100; ++i) hundred_rows += row({0, 0, i % 60, i});
  const struct {
    const char* what;
    std::string file;
    std::uint64_t rows;
    std::uint64_t tail;
  } cases[] = {
      {"zero padding", wrl_file(row() + row({0, 0, 1, 0})), 2, 1024 - 512 - 22},
      {"0xFF padding", ff_padding, 1, 1024 - 523},
      {"0x00 and 0xFF padding", mixed_padding, 1, 1024 - 523},
      {"last record ends the file", wrl_file(row(), 1013), 1, 0},
      {"record cut off by the end",
       cut(wrl_file(row() + row({}, std::string(20, '\x07')), 1000), 1024), 1, 13},
      {"cut-off record of unknown type",
       cut(wrl_file(row() + record(0x0A, {}, "abcdefghij"), 1000), 1024), 1, 13},
      {"three stray bytes", wrl_file(row() + "\x55\x55\x55", 1010), 1, 3},
      {"records past the second block", wrl_file(hundred_rows), 100, 2048 - 512 - 1100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WrlLog log = read_wrl_ok(c.file);
    EXPECT_EQ(log.records, c.rows);
    EXPECT_EQ(log.data.time.size(), c.rows);
    EXPECT_EQ(log.truncated_tail_bytes, c.tail);
    EXPECT_EQ(log.blocks, c.file.size() / 512);
  }
}

// Every single-byte change to the records of a small file is read or refused
// with a sentence; the sanitizer builds catch any read outside the bytes.
TEST(WrlLog, SurvivesEveryChangedByte) {
  const std::string records =
      record(0, {1, 2, 3, 4}, item(9, 4, "\0ECU12345"s) + item(1, 0, {})) +
      row({1, 2, 3, 5}, item(1, 12, {0x1F, 0x40}) + item(32, 1, {0x93}) + item(1, 11, {90})) +
      row({1, 2, 3, 25}, item(1, 7, {1, 2, 3}) + item(1, 17, {100})) +
      row({1, 2, 3, 45}, item(1, 5, {}) + item(40, 1, {9}));
  // Places the records so that they end two bytes before the end of the file. A changed length or
  // item size then soon points past the buffer instead of into long padding.
  const std::string file = wrl_file(records, 1024 - records.size() - 2);
  for (std::size_t at = 512; at < file.size(); ++at) {
    // The values include the marker bytes, the row type 6, which as a length is one too short, the
    // smallest valid length 7, an unknown type, and both sides of the sign bit.
    for (int value : {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x0A, 0x7F, 0x80, 0xFF}) {
      std::string changed = file;
      changed[at] = static_cast<char>(value);
      SCOPED_TRACE(::testing::Message() << "byte " << at << " = " << value);
      const Result<WrlLog> read = read_wrl_log("x", changed);
      if (!read.ok()) {
        EXPECT_FALSE(read.error().empty());
        continue;
      }
      // An accepted file may hold fewer rows or other values than the original, so only the shape
      // is checked: one time and one entry in each column per row.
      const WrlLog& log = read.value();
      EXPECT_EQ(log.records, log.data.time.size());
      ASSERT_EQ(log.data.columns.size(), 10u);
      for (const std::vector<double>& col : log.data.columns) {
        EXPECT_EQ(col.size(), log.data.time.size());
      }
      // The count is unsigned, so a subtraction gone below zero would show up as a huge tail.
      EXPECT_LE(log.truncated_tail_bytes, changed.size());
    }
  }
}

// The columns end close to one double per value, whatever the mix of record
// sizes the projection of their room has seen.
TEST(WrlLog, KeepsLittleSpareRoom) {
  // The row number is also the milliseconds, so times rise steadily while count stays within
  // 65536; beyond that the two-byte field would wrap.
  const auto rows_of = [](int count, auto items_of) {
    std::string records;
    for (int i = 0; i < count; ++i) {
      records += row({0, 0, 0, i}, items_of(i));
    }
    return records;
  };
  const auto full = [](int i) {
    return item(1, 12, {i >> 8, i & 0xFF}) + item(1, 17, {i & 0xFF}) + item(1, 11, {i % 100}) +
           item(32, 1, {140 + i % 20});
  };
  const auto none = [](int) { return std::string(); };
  // The item data grows by one byte every 40 rows, from 0 to 199 over 8000 rows, so a row size
  // seen early is too small for the rest.
  const auto growing = [](int i) { return item(40, 1, std::string(i / 40 % 200, 'x')); };
  // "small then large" is the hardest to project: 300 rows of 11 bytes, then 3000 of 214. Dividing
  // the whole 645300 bytes by the early size would reserve room for over 58000 rows instead of
  // 3300. The last case puts a 251-byte record that yields no row between the rows.
  const struct {
    const char* what;
    std::string records;
    std::size_t rows;
  } cases[] = {
      {"uniform", rows_of(5000, full), 5000},
      {"small rows", rows_of(20000, none), 20000},
      {"growing rows", rows_of(8000, growing), 8000},
      {"small then large",
       rows_of(300, none) + rows_of(3000, [](int) { return item(40, 1, std::string(200, 'x')); }),
       3300},
      {"values records between rows",
       rows_of(2000, full) + record(0, {}, std::string(240, '\0')) + rows_of(10, none), 2010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WrlLog log = read_wrl_ok(wrl_file(c.records));
    ASSERT_EQ(log.records, c.rows);
    // Allows one sixteenth of spare room: 5312 for 5000 rows. Plain doubling from one would end at
    // 8192 and fail.
    EXPECT_LE(log.data.time.capacity(), c.rows + c.rows / 16);
    for (const std::vector<double>& col : log.data.columns) {
      EXPECT_LE(col.capacity(), c.rows + c.rows / 16);
    }
  }
}

}  // namespace
}  // namespace gearloom
