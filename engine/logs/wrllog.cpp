// The Log Box .wrl reader. After a search of at most 512 bytes for the first
// record marker, one forward pass reads every record once; each length byte is
// checked against its record and the file before anything it covers is read.
// The eleven row vectors (time and ten columns) grow to a size projected from
// the rows per byte seen so far, so a file ends near eleven doubles per row
// without a separate counting pass.
#include "engine/logs/wrllog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <map>

#include "engine/core/fmt.h"
#include "engine/core/huge_pages.h"
#include "engine/logs/log_time.h"

namespace gearloom {
namespace {

constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kSmallestFile = 2 * kBlockSize;
constexpr std::size_t kLastFirstMarker = 1023;  // the first marker starts at or before this
constexpr std::size_t kRecordFrameSize = 4;     // marker and length byte
constexpr std::size_t kRecordHeadSize = 10;     // frame, type, hours, minutes, seconds, ms
constexpr std::size_t kShortestLength = 7;      // type, time and the last byte
constexpr std::size_t kSmallestRecord = kShortestLength + kRecordFrameSize;
constexpr std::size_t kItemHeadSize = 3;

constexpr std::string_view kNotWholeBlocks =
    "Not a Log Box .wrl file: {} bytes is not a whole number of 512-byte blocks";
constexpr std::string_view kUnknownHeader = "Not a Log Box .wrl file: unknown header";
constexpr std::string_view kNoRecords = "No log records found after the .wrl header";
constexpr std::string_view kFramingLost =
    "Record framing lost at byte {} (expected 00 01 02). The file may be a different Log Box "
    "format; export XML from WRT instead.";
constexpr std::string_view kTooShort = "Record at byte {} is too short ({})";
constexpr std::string_view kUnknownType = "Unknown record type 0x{} at byte {}";
constexpr std::string_view kItemOverrun = "Item overruns its record near byte {}";
constexpr std::string_view kNoRows = "The .wrl file has no log rows";

constexpr std::string_view kDecodedNote =
    "Decoded from the raw Log Box .wrl (format worked out from a WRT XML pair; checksum not "
    "verified)";
constexpr std::string_view kAfrNote =
    "AFR scale (first byte / 10) is inferred, not yet confirmed against a WRT export with a "
    "wideband";
constexpr std::string_view kUndecodedNote = "Undecoded channels (raw values not kept): {}";

// Column positions of the ten channels.
enum Column : std::size_t {
  kLogTime,
  kRpm,
  kEtv,
  kIap,
  kAfr,
  kCoolant,
  kInletAir,
  kManifold,
  kIgnition,
  kSpeed,
  kColumnCount,
};

constexpr std::array<std::string_view, kColumnCount> kChannelNames = {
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

constexpr std::uint8_t kRowRecord = 6;
constexpr std::uint8_t kValuesRecord = 0;

constexpr std::uint8_t kEngineClass = 1;
constexpr std::uint8_t kIdentityClass = 9;
constexpr std::uint8_t kIdentityType = 4;
constexpr std::uint8_t kAfrClass = 32;
constexpr std::uint8_t kAfrType = 1;

constexpr std::size_t kShortestEcuId = 4;
constexpr std::size_t kLongestEcuId = 20;

// Every channel blank.
std::array<double, kColumnCount> blank_values() {
  std::array<double, kColumnCount> values;
  values.fill(std::numeric_limits<double>::quiet_NaN());
  return values;
}

// Everything the items of the records have set or counted so far.
struct ItemState {
  std::array<double, kColumnCount> current = blank_values();  // the LogTime slot stays unused
  std::map<std::uint16_t, std::uint64_t> undecoded;           // class * 256 + type
  std::optional<std::string> ecu_id;
  std::uint64_t dropped_header_fields = 0;
  std::uint64_t afr_items = 0;
};

// One item inside a record.
struct Item {
  std::uint8_t cls = 0;
  std::uint8_t type = 0;
  std::string_view data;
};

std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

// "0a" for 10: two lower-case hexadecimal digits.
std::string hex_byte(std::uint8_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

bool has_whole_blocks(std::string_view bytes) {
  return bytes.size() >= kSmallestFile && bytes.size() % kBlockSize == 0;
}

bool has_known_header(std::string_view bytes) {
  return byte_at(bytes, 0) == 0x28 && byte_at(bytes, 1) == 0x02;
}

// Needs three bytes from `at` (the callers know they are there).
bool has_marker_at(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) == 0x00 && byte_at(bytes, at + 1) == 0x01 &&
         byte_at(bytes, at + 2) == 0x02;
}

// The first marker from 512 up to min(length - 4, 1023); the file holds whole
// blocks, so at least 1024 bytes.
std::optional<std::size_t> find_first_marker(std::string_view bytes) {
  const std::size_t last = std::min(bytes.size() - kRecordFrameSize, kLastFirstMarker);
  for (std::size_t at = kBlockSize; at <= last; ++at) {
    if (has_marker_at(bytes, at)) return at;
  }
  return std::nullopt;
}

bool is_padding(std::string_view tail) {
  return std::all_of(tail.begin(), tail.end(), [](char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b == 0x00 || b == 0xFF;
  });
}

// Big-endian over the data; past eight bytes the earlier ones shift out.
std::uint64_t raw_value(std::string_view data) {
  std::uint64_t value = 0;
  for (char c : data) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

// Seconds since midnight of the hours, minutes, seconds and big-endian
// milliseconds at `at`: (h * 60 + m) * 60 + (s * 1000 + ms) / 1000.
double record_time_s(std::string_view bytes, std::size_t at) {
  const double hours = byte_at(bytes, at);
  const double minutes = byte_at(bytes, at + 1);
  const double seconds = byte_at(bytes, at + 2);
  const double millis = byte_at(bytes, at + 3) * 256.0 + byte_at(bytes, at + 4);
  return (hours * 60 + minutes) * 60 + (seconds * 1000 + millis) / 1000;
}

// The text from the second data byte to the first zero byte, when it is 4 to
// 20 ASCII letters or digits.
std::optional<std::string> accepted_ecu_id(std::string_view data) {
  if (data.size() <= 1) return std::nullopt;
  std::string_view text = data.substr(1);
  text = text.substr(0, text.find('\0'));
  if (text.size() < kShortestEcuId || text.size() > kLongestEcuId) return std::nullopt;
  const bool alphanumeric = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!alphanumeric) return std::nullopt;
  return std::string(text);
}

void count_undecoded(const Item& item, ItemState& state) {
  ++state.undecoded[static_cast<std::uint16_t>(item.cls * 256 + item.type)];
}

void apply_engine_item(const Item& item, ItemState& state) {
  const auto v = static_cast<double>(raw_value(item.data));
  auto& current = state.current;
  switch (item.type) {
    case 5:
      current[kCoolant] = v - 40;
      break;
    case 11:
      current[kIap] = v;
      current[kManifold] = v;
      break;
    case 12:
      current[kRpm] = v * 0.25;
      break;
    case 13:
      current[kSpeed] = v;
      break;
    case 14:
      current[kIgnition] = v * 0.5 - 64;
      break;
    case 15:
      current[kInletAir] = v - 40;
      break;
    case 17:
      current[kEtv] = (v - 30) / 170 * 100;
      break;
    case 0:
    case 28:
    case 32:
    case 64:
      ++state.dropped_header_fields;
      break;
    default:
      count_undecoded(item, state);
      break;
  }
}

void apply_identity_item(const Item& item, ItemState& state) {
  if (item.type != kIdentityType) {
    ++state.dropped_header_fields;
    return;
  }
  if (std::optional<std::string> id = accepted_ecu_id(item.data)) state.ecu_id = std::move(id);
}

void apply_afr_item(const Item& item, ItemState& state) {
  const double first = item.data.empty() ? 0.0 : static_cast<std::uint8_t>(item.data[0]);
  state.current[kAfr] = first / 10;
  ++state.afr_items;
}

void apply_item(const Item& item, ItemState& state) {
  if (item.cls == kEngineClass) {
    apply_engine_item(item, state);
  } else if (item.cls == kIdentityClass) {
    apply_identity_item(item, state);
  } else if (item.cls == kAfrClass && item.type == kAfrType) {
    apply_afr_item(item, state);
  } else {
    count_undecoded(item, state);
  }
}

// Applies the items from `begin` up to the record's last byte at `end`;
// gives the offset of an item that reaches `end`, if one does.
std::optional<std::size_t> apply_items(std::string_view bytes, std::size_t begin, std::size_t end,
                                       ItemState& state) {
  std::size_t at = begin;
  while (at < end) {
    if (end - at < kItemHeadSize) return at;
    const std::size_t length = byte_at(bytes, at + 2);
    if (end - at - kItemHeadSize < length) return at;
    apply_item(
        {byte_at(bytes, at), byte_at(bytes, at + 1), bytes.substr(at + kItemHeadSize, length)},
        state);
    at += kItemHeadSize + length;
  }
  return std::nullopt;
}

void reserve_rows(LogData& data, std::size_t rows) {
  data.time.reserve(rows);
  advise_huge_pages(data.time);
  for (std::vector<double>& column : data.columns) {
    column.reserve(rows);
    advise_huge_pages(column);
  }
}

// Room for the row about to be appended and the rows the remaining bytes
// should hold at the rate seen so far (a little over, never less than a
// quarter more, never more than the remaining bytes could frame).
void make_room(LogData& data, std::size_t consumed, std::size_t remaining) {
  const std::size_t rows = data.time.size() + 1;
  const double rows_per_byte = static_cast<double>(rows) / static_cast<double>(consumed);
  const double projected = rows_per_byte * static_cast<double>(remaining) * (257.0 / 256.0) + 8;
  const std::size_t most = remaining / kSmallestRecord;
  std::size_t ahead = most;
  if (projected < static_cast<double>(most)) ahead = static_cast<std::size_t>(projected);
  ahead = std::min(std::max(ahead, rows / 4 + 8), most);
  reserve_rows(data, rows + ahead);
}

// Gives back reserved room when more than a sixteenth of it is unused.
void trim_rows(LogData& data) {
  const std::size_t rows = data.time.size();
  if (data.time.capacity() - rows <= rows / 16) return;
  data.time.shrink_to_fit();
  for (std::vector<double>& column : data.columns) column.shrink_to_fit();
}

void append_row(LogData& data, double time, const std::array<double, kColumnCount>& current) {
  data.time.push_back(time);
  data.columns[kLogTime].push_back(time);
  for (std::size_t c = kLogTime + 1; c < kColumnCount; ++c) data.columns[c].push_back(current[c]);
}

// Row times on one running clock, in seconds since the first row: a record
// clock that falls by more than half a day (and at most a day) since the row
// before has passed midnight, and from that row on a day is added. Any other
// step back is kept as it stands.
class RowClock {
 public:
  double add(double time_s) {
    if (!origin_s_) {
      origin_s_ = time_s;
    } else if (drop_passes_midnight(previous_s_ - time_s)) {
      days_s_ += kSecondsPerDay;
    }
    previous_s_ = time_s;
    return time_s + days_s_ - *origin_s_;
  }

 private:
  std::optional<double> origin_s_;
  double previous_s_ = 0.0;
  double days_s_ = 0.0;
};

// The record loop from the first marker: gives the position where it stopped
// (the end of the last whole record, or where padding or a cut-off record
// begins).
Result<std::size_t> read_records(std::string_view bytes, std::size_t first, ItemState& state,
                                 LogData& data) {
  RowClock clock;
  std::size_t at = first;
  while (bytes.size() - at >= kRecordFrameSize) {
    if (!has_marker_at(bytes, at)) {
      if (is_padding(bytes.substr(at))) break;
      return make_error(fill(kFramingLost, {fmt_uint(at)}));
    }
    const std::size_t length = byte_at(bytes, at + 3);
    if (length < kShortestLength) {
      return make_error(fill(kTooShort, {fmt_uint(at), fmt_uint(length)}));
    }
    const std::size_t next = at + length + kRecordFrameSize;
    if (next > bytes.size()) break;
    const std::uint8_t type = byte_at(bytes, at + 4);
    if (type != kRowRecord && type != kValuesRecord) {
      return make_error(fill(kUnknownType, {hex_byte(type), fmt_uint(at)}));
    }
    const double time_s = record_time_s(bytes, at + 5);
    if (std::optional<std::size_t> overrun =
            apply_items(bytes, at + kRecordHeadSize, next - 1, state)) {
      return make_error(fill(kItemOverrun, {fmt_uint(*overrun)}));
    }
    if (type == kRowRecord) {
      if (data.time.size() == data.time.capacity()) {
        make_room(data, next - first, bytes.size() - next);
      }
      append_row(data, clock.add(time_s), state.current);
    }
    at = next;
  }
  return at;
}

// ("1:7", count) pairs in ascending byte order of the names, so 1:10 before 1:7.
std::vector<std::pair<std::string, std::uint64_t>> name_undecoded(
    const std::map<std::uint16_t, std::uint64_t>& counts) {
  std::vector<std::pair<std::string, std::uint64_t>> named;
  named.reserve(counts.size());
  for (const auto& [code, count] : counts) {
    named.emplace_back(fmt_uint(code >> 8) + ":" + fmt_uint(code & 0xFF), count);
  }
  std::sort(named.begin(), named.end());
  return named;
}

std::vector<std::string> make_notes(const WrlLog& log) {
  std::vector<std::string> notes{std::string(kDecodedNote)};
  if (log.afr_items > 0) notes.emplace_back(kAfrNote);
  if (!log.undecoded.empty()) {
    std::string list;
    for (const auto& [name, count] : log.undecoded) {
      if (!list.empty()) list += ", ";
      list += fill("{} x{}", {name, fmt_uint(count)});
    }
    notes.push_back(fill(kUndecodedNote, {list}));
  }
  return notes;
}

LogData empty_log(std::string_view name) {
  LogData data;
  data.name = std::string(name);
  data.channels.assign(kChannelNames.begin(), kChannelNames.end());
  data.columns.resize(kColumnCount);
  data.source = 'w';
  return data;
}

}  // namespace

bool is_wrl_log(std::string_view bytes) {
  return has_whole_blocks(bytes) && has_known_header(bytes) && find_first_marker(bytes).has_value();
}

Result<WrlLog> read_wrl_log(std::string_view name, std::string_view bytes) {
  if (!has_whole_blocks(bytes)) return make_error(fill(kNotWholeBlocks, {fmt_uint(bytes.size())}));
  if (!has_known_header(bytes)) return make_error(std::string(kUnknownHeader));
  const std::optional<std::size_t> first = find_first_marker(bytes);
  if (!first) return make_error(std::string(kNoRecords));

  WrlLog log;
  log.data = empty_log(name);
  ItemState state;
  Result<std::size_t> stop = read_records(bytes, *first, state, log.data);
  if (!stop) return std::move(stop).take_error();
  if (log.data.time.empty()) return make_error(std::string(kNoRows));
  trim_rows(log.data);

  log.ecu_id = std::move(state.ecu_id);
  log.undecoded = name_undecoded(state.undecoded);
  log.records = log.data.time.size();
  log.blocks = bytes.size() / kBlockSize;
  log.dropped_header_fields = state.dropped_header_fields;
  log.truncated_tail_bytes = bytes.size() - stop.value();
  log.afr_items = state.afr_items;
  log.notes = make_notes(log);
  return log;
}

}  // namespace gearloom
