// The Data Viewer XML log reader. One pass of the pull reader over the
// document collects the records of every element that looks like a row; the
// element with the most records then becomes the log. Until that choice a
// record field is a name id and the place of its value, which lies in the
// document itself or, for decoded and joined texts only, in an arena; packed,
// a field of an attribute row costs about three bytes. Names are decoded once
// per distinct raw name. The log costs one double per value.
#include "engine/logs/xmllog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/huge_pages.h"
#include "engine/core/numtext.h"
#include "engine/core/text.h"
#include "engine/logs/log_time.h"
#include "engine/logs/xml_pull.h"

namespace gearloom {
namespace {

constexpr std::string_view kNoRecords =
    "No repeating records found in the XML. Is this a WRT Data Viewer export?";
constexpr std::string_view kTooFewRecords = "The XML has fewer than 2 log records";
constexpr std::size_t kDetectionRecords = 2000;
constexpr std::size_t kNumericTestRecords = 500;
constexpr double kStepWithoutTime = 0.02;
constexpr std::uint32_t kNoName = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

// ---- Names -----------------------------------------------------------------

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::uint32_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  const char folded = fold_ascii(c);
  if (folded >= 'a' && folded <= 'f') return static_cast<std::uint32_t>(folded - 'a' + 10);
  return std::nullopt;
}

// The code of an escape "_xHHHH_" starting at the front of the text (a "+"
// may stand for the first digit), or none.
std::optional<std::uint32_t> name_escape_code(std::string_view text) {
  if (text.size() < 7 || text[0] != '_' || text[1] != 'x' || text[6] != '_') return std::nullopt;
  std::uint32_t code = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    if (i == 2 && text[i] == '+') continue;
    const auto digit = hex_digit(text[i]);
    if (!digit) return std::nullopt;
    code = code * 16 + *digit;
  }
  return code;
}

void append_scalar(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_time_field_name(std::string_view name) {
  const std::string folded = ascii_lower(trim_ws(name));
  return folded == "time" || folded == "logtime" || folded == "elapsed" || folded == "log time" ||
         folded == "time (s)" || folded == "timestamp";
}

// True for raw element names that start a subtree of schema definitions.
bool starts_schema(std::string_view raw) {
  return raw.starts_with("xs:") || raw.starts_with("xsd:") || local_name(raw) == "schema";
}

// ---- Texts -----------------------------------------------------------------

// Where a text lies: offsets below the document's size point into the
// document, offsets from there on into the arena. A text longer than 4 GiB
// is cut (no number or time is that long).
struct TextRef {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

class TextStore {
 public:
  explicit TextStore(std::string_view document) : document_(document) {}

  // The piece in place when it lies in the document, else a copy in the arena.
  TextRef keep(std::string_view piece) {
    if (piece.empty()) return {};
    const std::less_equal<const char*> not_after;
    if (not_after(document_.data(), piece.data()) &&
        not_after(piece.data() + piece.size(), document_.data() + document_.size())) {
      return {static_cast<std::uint64_t>(piece.data() - document_.data()), clamp(piece.size())};
    }
    const TextRef ref{arena_offset(), clamp(piece.size())};
    arena_.append(piece.substr(0, ref.length));
    return ref;
  }

  std::string_view view(std::uint64_t offset, std::uint32_t length) const {
    if (offset < document_.size()) return document_.substr(offset, length);
    return std::string_view(arena_).substr(offset - document_.size(), length);
  }

 private:
  static std::uint32_t clamp(std::size_t length) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(length, std::numeric_limits<std::uint32_t>::max()));
  }
  std::uint64_t arena_offset() const { return document_.size() + arena_.size(); }

  std::string_view document_;
  std::string arena_;
};

// One field of a record or of an open element: its decoded name's id and its
// value's place in the TextStore.
struct Field {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t name = 0;
};

Field make_field(std::uint32_t name, TextRef value) { return {value.offset, value.length, name}; }

// Decoded names by id, and raw names (views into the document) to ids.
// Rows repeat one layout, so the raw name at the same attribute position, or
// the element that followed the same element last time, is tried first.
class NameTable {
 public:
  struct Entry {
    std::uint32_t id = 0;
    bool starts_schema = false;
  };

  Entry element(std::string_view raw) {
    if (last_element_ >= next_element_.size()) next_element_.resize(last_element_ + 1);
    auto& [cached_raw, cached] = next_element_[last_element_];
    if (cached_raw.data() == nullptr || cached_raw != raw) {
      cached_raw = raw;
      cached = find(raw);
    }
    last_element_ = cached.id;
    return cached;
  }

  std::uint32_t attribute(std::size_t position, std::string_view raw) {
    if (position >= by_position_.size()) by_position_.resize(position + 1);
    auto& [cached_raw, cached] = by_position_[position];
    if (cached_raw.data() == nullptr || cached_raw != raw) {
      cached_raw = raw;
      cached = find(raw).id;
    }
    return cached;
  }

  const std::string& text(std::uint32_t id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  Entry find(std::string_view raw) {
    const auto known = by_raw_.find(raw);
    if (known != by_raw_.end()) return known->second;
    std::string decoded = decode_xml_name(local_name(raw));
    const auto [slot, added] = ids_.try_emplace(decoded, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(std::move(decoded));
    const Entry entry{slot->second, starts_schema(raw)};
    by_raw_.emplace(raw, entry);
    return entry;
  }

  std::unordered_map<std::string_view, Entry> by_raw_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;
  std::vector<std::pair<std::string_view, std::uint32_t>> by_position_;
  std::vector<std::pair<std::string_view, Entry>> next_element_;
  std::uint32_t last_element_ = 0;
};

// ---- Collecting records ----------------------------------------------------

std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

const std::uint8_t* get_varint(const std::uint8_t* in, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = *in++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return in;
  }
}

// The fields of one record, packed by RecordStore.
struct PackedRecord {
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
};

// Records packed as bytes, each field as three varints: its name id doubled
// (plus 1 when its place is written whole), then the distance from the end
// of the record's previous value in the document (zigzag) or the whole
// place, then its length. Rows written as attributes need about three bytes
// a field. Blocks never move and a record never straddles two of them, so a
// record points at its bytes; growing copies nothing.
class RecordStore {
 public:
  explicit RecordStore(std::uint64_t document_size) : document_size_(document_size) {}

  PackedRecord add(std::span<const Field> fields) {
    const std::size_t room = fields.size() * kMostFieldBytes;
    if (capacity_ - used_ < room) {
      capacity_ = std::max(next_block_bytes(), room);
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_));
      used_ = 0;
    }
    std::uint8_t* const start = blocks_.back().get() + used_;
    std::uint8_t* out = start;
    std::uint64_t cursor = 0;
    for (const Field& field : fields) {
      if (field.length != 0 && field.offset < document_size_) {
        const std::int64_t distance =
            static_cast<std::int64_t>(field.offset) - static_cast<std::int64_t>(cursor);
        out = put_varint(out, std::uint64_t{field.name} << 1);
        out = put_varint(out, (static_cast<std::uint64_t>(distance) << 1) ^
                                  static_cast<std::uint64_t>(distance >> 63));
        cursor = field.offset + field.length;
      } else {
        out = put_varint(out, (std::uint64_t{field.name} << 1) | 1);
        out = put_varint(out, field.offset);
      }
      out = put_varint(out, field.length);
    }
    used_ += static_cast<std::size_t>(out - start);
    return PackedRecord{start, fields.size()};
  }

  // Calls visit(const Field&) for each field of the record in order.
  template <class Visit>
  void for_each_field(const PackedRecord& record, Visit visit) const {
    const std::uint8_t* in = record.bytes;
    std::uint64_t cursor = 0;
    for (std::size_t i = 0; i < record.count; ++i) {
      std::uint64_t head = 0;
      std::uint64_t place = 0;
      std::uint64_t length = 0;
      in = get_varint(in, head);
      in = get_varint(in, place);
      in = get_varint(in, length);
      Field field;
      field.name = static_cast<std::uint32_t>(head >> 1);
      field.length = static_cast<std::uint32_t>(length);
      if (head & 1) {
        field.offset = place;
      } else {
        const auto distance = static_cast<std::int64_t>((place >> 1) ^ (~(place & 1) + 1));
        field.offset = cursor + static_cast<std::uint64_t>(distance);
        cursor = field.offset + field.length;
      }
      visit(field);
    }
  }

 private:
  static constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 12;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMostFieldBytes = 5 + 10 + 5;

  // Blocks double from 4 KiB up to 1 MiB: a short document touches little
  // memory, a long one allocates rarely.
  std::size_t next_block_bytes() const {
    return blocks_.size() >= 8 ? kBlockBytes : kFirstBlockBytes << blocks_.size();
  }

  std::uint64_t document_size_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

struct RecordGroup {
  std::uint32_t name = 0;
  bool child_elements = false;
  std::vector<PackedRecord> records;
  std::vector<std::uint32_t> fields;  // distinct names in order of first occurrence
  std::vector<bool> listed;           // by name id
};

constexpr std::size_t kNotJoined = std::numeric_limits<std::size_t>::max();

// An open element. Its kept attributes and then its child fields lie on the
// staging stack from `base` on; the fields of its open descendants follow.
// Its text stays where its one piece lies until a second piece comes; from
// then on the pieces are joined on the pending stack from `joined` on, and
// the whole text is kept once, when the element closes.
struct Frame {
  std::uint32_t name = kNoName;
  std::uint32_t attribute_count = 0;
  std::size_t base = 0;
  TextRef text;
  std::size_t joined = kNotJoined;
  bool has_element_children = false;
};

// Everything the pass over the document leaves for building the log. The
// groups are in the order in which each produced its first record.
struct Collection {
  explicit Collection(std::string_view document) : texts(document), store(document.size()) {}

  TextStore texts;
  NameTable names;
  RecordStore store;
  std::vector<RecordGroup> groups;

  std::string_view value(const Field& field) const {
    return texts.view(field.offset, field.length);
  }
};

class RecordCollector {
 public:
  RecordCollector(std::string_view document, Collection& out) : document_(document), out_(out) {}

  // Walks the whole document; an error sentence when it cannot be read.
  std::optional<Error> run() {
    XmlPullReader reader(document_);
    for (;;) {
      const XmlEvent& event = reader.next();
      switch (event.kind) {
        case XmlEventKind::start_tag:
          open_element(event);
          break;
        case XmlEventKind::empty_tag:
          add_empty_element(event);
          break;
        case XmlEventKind::end_tag:
          if (!close_element()) return make_error("Unbalanced XML");
          break;
        case XmlEventKind::text:
          if (event.resolved) add_text(event.text);
          break;
        case XmlEventKind::cdata:
          add_cdata(event.text);
          break;
        case XmlEventKind::end_of_input:
          return std::nullopt;
        case XmlEventKind::error:
          return make_error(
              fill("XML error at byte {}: {}", {fmt_uint(event.position), event.text}));
        case XmlEventKind::comment:
        case XmlEventKind::processing_instruction:
        case XmlEventKind::declaration:
        case XmlEventKind::doctype:
          break;
      }
    }
  }

 private:
  bool skipping() const { return skip_depth_ != 0; }

  // Appends the kept attributes to `fields` and gives their number. Start
  // tags drop xmlns* and xsi* attributes, self-closing tags only xmlns*. A
  // value whose references cannot be resolved is kept empty.
  std::uint32_t keep_attributes(std::span<const XmlAttribute> attributes, bool start_tag,
                                std::vector<Field>& fields) {
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const XmlAttribute& attribute = attributes[i];
      if (attribute.name.starts_with("xmlns")) continue;
      if (start_tag && attribute.name.starts_with("xsi")) continue;
      const TextRef value = attribute.resolved ? out_.texts.keep(attribute.value) : TextRef{};
      fields.push_back(make_field(out_.names.attribute(i, attribute.name), value));
      ++kept;
    }
    return kept;
  }

  void open_element(const XmlEvent& event) {
    if (!frames_.empty()) frames_.back().has_element_children = true;
    Frame frame;
    frame.base = staging_.size();
    if (!skipping()) {
      const NameTable::Entry name = out_.names.element(event.name);
      if (name.starts_schema) {
        skip_depth_ = frames_.size() + 1;
      } else {
        frame.name = name.id;
        frame.attribute_count = keep_attributes(event.attributes, true, staging_);
      }
    }
    frames_.push_back(frame);
  }

  void add_empty_element(const XmlEvent& event) {
    if (skipping()) return;
    const std::uint32_t name = out_.names.element(event.name).id;
    record_.clear();
    if (keep_attributes(event.attributes, false, record_) >= 2) {
      return add_record(name, false, record_);
    }
    if (!frames_.empty()) staging_.push_back(make_field(name, {}));
  }

  // Only the innermost open element takes text, so the joined texts of open
  // elements lie on the pending stack in the order of the frames, each
  // ending where the next begins; the top one grows at the end of the stack.
  // An element with element children never reads its text.
  void add_text(std::string_view text) {
    if (frames_.empty() || skipping() || text.empty()) return;
    Frame& frame = frames_.back();
    if (frame.has_element_children) return;
    if (frame.joined == kNotJoined) {
      if (frame.text.length == 0) {
        frame.text = out_.texts.keep(text);
        return;
      }
      frame.joined = pending_.size();
      pending_.append(out_.texts.view(frame.text.offset, frame.text.length));
    }
    pending_.append(text);
  }

  // The text of a closing element, kept in the TextStore when `wanted`; its
  // joined pieces leave the pending stack either way.
  TextRef close_text(const Frame& frame, bool wanted) {
    if (frame.joined == kNotJoined) return frame.text;
    TextRef text;
    if (wanted) text = out_.texts.keep(std::string_view(pending_).substr(frame.joined));
    pending_.resize(frame.joined);
    return text;
  }

  void add_cdata(std::string_view content) {
    scratch_.clear();
    append_valid_utf8(scratch_, content);
    add_text(scratch_);
  }

  // False when no element is open. The reader already refuses such an end
  // tag; the frame stack does not rely on it.
  bool close_element() {
    if (frames_.empty()) return false;
    const Frame frame = frames_.back();
    frames_.pop_back();
    const TextRef text = close_text(frame, !skipping() && !frame.has_element_children);
    if (skipping()) {
      if (frames_.size() + 1 == skip_depth_) skip_depth_ = 0;
      staging_.resize(frame.base);
      return true;
    }

    const auto attributes = staging_.begin() + static_cast<std::ptrdiff_t>(frame.base);
    const auto children = attributes + frame.attribute_count;
    if (frame.has_element_children) {
      if (staging_.end() - children >= 2) {
        record_.assign(children, staging_.end());
        record_.insert(record_.end(), attributes, children);
        add_record(frame.name, true, record_);
      }
      staging_.resize(frame.base);
      return true;
    }

    if (frame.attribute_count >= 2 && is_blank(out_.texts.view(text.offset, text.length))) {
      add_record(frame.name, false,
                 std::span<const Field>(staging_).subspan(frame.base, frame.attribute_count));
    }
    staging_.resize(frame.base);
    if (!frames_.empty()) staging_.push_back(make_field(frame.name, text));
    return true;
  }

  void add_record(std::uint32_t name, bool child_elements, std::span<const Field> fields) {
    if (name >= group_of_name_.size()) group_of_name_.resize(out_.names.size(), kNoGroup);
    std::size_t& index = group_of_name_[name];
    if (index == kNoGroup) {
      index = out_.groups.size();
      out_.groups.push_back(RecordGroup{name, child_elements, {}, {}, {}});
    }
    RecordGroup& group = out_.groups[index];
    group.records.push_back(out_.store.add(fields));
    for (const Field& field : fields) {
      if (field.name >= group.listed.size()) group.listed.resize(out_.names.size(), false);
      if (group.listed[field.name]) continue;
      group.listed[field.name] = true;
      group.fields.push_back(field.name);
    }
  }

  static constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();

  std::string_view document_;
  Collection& out_;
  std::vector<Frame> frames_;
  std::vector<Field> staging_;
  std::vector<Field> record_;
  std::vector<std::size_t> group_of_name_;
  std::size_t skip_depth_ = 0;  // frames open when the skipped subtree started, 0 for none
  std::string scratch_;
  std::string pending_;  // the joined texts of open elements
};

// ---- Building the log ------------------------------------------------------

// The group with the most records; the latest to start wins a tie.
const RecordGroup& choose_group(const std::vector<RecordGroup>& groups) {
  const RecordGroup* best = &groups.front();
  for (const RecordGroup& group : groups) {
    if (group.records.size() >= best->records.size()) best = &group;
  }
  return *best;
}

NumberFormat detect_format(const Collection& collection, const RecordGroup& group,
                           std::uint32_t time_name) {
  NumberFormatDetector detector;
  const std::size_t records = std::min(group.records.size(), kDetectionRecords);
  for (std::size_t r = 0; r < records; ++r) {
    collection.store.for_each_field(group.records[r], [&](const Field& field) {
      if (field.name != time_name) detector.add(collection.value(field));
    });
  }
  return detector.result();
}

// Marks the names that hold a number in their first field of some record
// among the first records; only names marked in `candidate` are read.
std::vector<bool> find_numeric(const Collection& collection, const RecordGroup& group,
                               const std::vector<bool>& candidate, NumberFormat format) {
  const std::size_t records = std::min(group.records.size(), kNumericTestRecords);
  std::vector<bool> numeric(collection.names.size(), false);
  // The record in which each name was last seen; `records` for none yet.
  std::vector<std::size_t> seen_in(collection.names.size(), records);
  for (std::size_t r = 0; r < records; ++r) {
    collection.store.for_each_field(group.records[r], [&](const Field& field) {
      if (seen_in[field.name] == r) return;
      seen_in[field.name] = r;
      if (candidate[field.name] && !numeric[field.name] &&
          !std::isnan(parse_field_value(collection.value(field), format))) {
        numeric[field.name] = true;
      }
    });
  }
  return numeric;
}

std::string bad_time_message(std::size_t record, std::string_view value) {
  std::string shown;
  append_valid_utf8(shown, value);
  return fill("Record {}: bad time '{}'", {fmt_uint(record + 1), shown});
}

// Makes `column` `rows` copies of `value`, its room asking for huge pages
// before the first store.
void fill_column(std::vector<double>& column, std::size_t rows, double value) {
  column.reserve(rows);
  advise_huge_pages(column);
  column.assign(rows, value);
}

// Fills the time and the channel columns from the records; the channel
// columns start as NaN, which stands for every field a record lacks. A time
// refusal names the row by its record number, as "bad time" does.
std::optional<Error> fill_rows(const Collection& collection, const RecordGroup& group,
                               std::optional<std::uint32_t> time_name,
                               const std::vector<std::size_t>& column_of, NumberFormat format,
                               LogData& data) {
  const std::uint32_t time_id = time_name.value_or(kNoName);
  const std::size_t time_column = time_name ? column_of[time_id] : kNoColumn;
  const std::size_t rows = group.records.size();
  fill_column(data.time, rows, 0.0);
  data.columns.resize(data.channels.size());
  for (std::vector<double>& column : data.columns) {
    fill_column(column, rows, std::numeric_limits<double>::quiet_NaN());
  }
  RowTimes times;
  for (std::size_t r = 0; r < rows; ++r) {
    std::optional<Field> time_field;
    collection.store.for_each_field(group.records[r], [&](const Field& field) {
      if (field.name == time_id) {
        time_field = field;
        return;
      }
      const std::size_t column = column_of[field.name];
      if (column != kNoColumn) {
        data.columns[column][r] = parse_field_value(collection.value(field), format);
      }
    });
    if (!time_name) {
      data.time[r] = static_cast<double>(r) * kStepWithoutTime;
      continue;
    }
    const std::string_view value = time_field ? collection.value(*time_field) : "";
    const auto time = read_xml_time(value);
    if (!time) return make_error(bad_time_message(r, value));
    Result<double> since_first = times.add(*time, r + 1, value);
    if (!since_first) return std::move(since_first).take_error();
    data.time[r] = since_first.value();
    if (time_column != kNoColumn) data.columns[time_column][r] = since_first.value();
  }
  return std::nullopt;
}

Result<XmlLog> build_log(std::string_view name, const Collection& collection) {
  if (collection.groups.empty()) return make_error(std::string(kNoRecords));
  const RecordGroup& group = choose_group(collection.groups);
  if (group.records.size() < 2) return make_error(std::string(kTooFewRecords));
  const NameTable& names = collection.names;

  XmlLog log;
  log.record_element = names.text(group.name);
  log.record_shape = group.child_elements ? "child_elements" : "attributes";
  log.data.name = std::string(name);
  log.data.source = 'x';

  std::optional<std::uint32_t> time_name;
  for (const std::uint32_t field : group.fields) {
    if (is_time_field_name(names.text(field))) {
      time_name = field;
      log.time_channel = names.text(field);
      break;
    }
  }
  const NumberFormat format = detect_format(collection, group, time_name.value_or(kNoName));

  std::vector<bool> candidate(names.size(), false);
  for (const std::uint32_t field : group.fields) {
    if (field == time_name) continue;
    if (is_private_field(names.text(field))) {
      ++log.dropped_private;
    } else {
      candidate[field] = true;
    }
  }
  const std::vector<bool> numeric = find_numeric(collection, group, candidate, format);

  std::vector<std::size_t> column_of(names.size(), kNoColumn);
  for (const std::uint32_t field : group.fields) {
    if (field == time_name || numeric[field]) {
      column_of[field] = log.data.channels.size();
      log.data.channels.push_back(names.text(field));
    } else if (candidate[field]) {
      log.dropped_non_numeric.push_back(names.text(field));
    }
  }

  if (auto error = fill_rows(collection, group, time_name, column_of, format, log.data)) {
    return std::move(*error);
  }
  return log;
}

}  // namespace

Result<XmlLog> read_xml_log(std::string_view name, std::string_view text) {
  Collection collection(text);
  if (auto error = RecordCollector(text, collection).run()) return std::move(*error);
  return build_log(name, collection);
}

bool is_private_field(std::string_view name) {
  // "driver" keeps a rider's input channels (Driver Input) out as well.
  static constexpr std::string_view kPrivateParts[] = {"serial",   "gps",   "latitude", "longitude",
                                                       "altitude", "email", "rider",    "driver",
                                                       "owner",    "weight"};
  static constexpr std::string_view kPrivateWords[] = {"heading", "long", "name", "vin",
                                                       "lat",     "lon",  "lng"};
  // The words of the folded name are the runs of the squashed name between
  // two characters that are not ASCII letters or digits.
  std::string squashed;
  bool private_word = false;
  std::size_t word_start = 0;
  const auto close_word = [&](std::size_t end) {
    const std::string_view word = std::string_view(squashed).substr(word_start, end - word_start);
    for (const std::string_view w : kPrivateWords) private_word = private_word || word == w;
    word_start = end;
  };
  for (const char c : name) {
    if (is_ascii_alnum(c)) {
      squashed.push_back(fold_ascii(c));
    } else {
      close_word(squashed.size());
    }
  }
  close_word(squashed.size());
  if (private_word || squashed.starts_with("vin")) return true;
  for (const std::string_view part : kPrivateParts) {
    if (squashed.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string local_name(std::string_view raw) {
  std::string valid;
  append_valid_utf8(valid, raw);
  const std::size_t colon = valid.rfind(':');
  if (colon != std::string::npos) valid.erase(0, colon + 1);
  return valid;
}

std::string decode_xml_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto code = text[i] == '_' ? name_escape_code(text.substr(i)) : std::nullopt;
    if (code && (*code < 0xD800 || *code > 0xDFFF)) {
      append_scalar(out, *code);
      i += 7;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace gearloom
