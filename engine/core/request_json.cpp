// The request reader: simdjson's DOM parse, then one walk over the DOM with
// an explicit stack that builds the Json value. Where simdjson refuses a
// text for any reason but its depth, the landed reader reads it again and
// has the last word: it words the refusal, and it reads the few texts
// simdjson cannot (integers beyond 64 bits become floats there).
#include "engine/core/request_json.h"

#include <simdjson.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace gearloom {
namespace {

namespace dom = simdjson::dom;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A container whose elements or members are still being read.
struct ArrayWalk {
  Json::array_t* elements;
  dom::array::iterator next;
  dom::array::iterator end;
};

struct ObjectWalk {
  Json::object_t* members;
  dom::object::iterator next;
  dom::object::iterator end;
};

using Walk = std::variant<ArrayWalk, ObjectWalk>;

// Builds the Json value of a parsed DOM. A member named twice keeps the last
// value in objects shallower than the marking depth (the outermost value is
// depth 1) and becomes a discarded value, which readers find invalid, at
// that depth and deeper.
class DomBuilder {
 public:
  explicit DomBuilder(std::size_t marking_depth) : marking_depth_(marking_depth) {}

  Json build(dom::element root) {
    Json value;
    place(root, value);
    while (!open_.empty()) {
      if (auto* array = std::get_if<ArrayWalk>(&open_.back())) {
        step_array(*array);
      } else {
        step_object(std::get<ObjectWalk>(open_.back()));
      }
    }
    return value;
  }

  // True when the DOM held an integer zero, whose sign the DOM does not keep.
  bool saw_integer_zero() const { return saw_integer_zero_; }

  // True when a container sat deeper than kMaxJsonDepth. simdjson counts
  // every value, scalars too, against its limit, so it is given one level
  // more and only an empty container at that level gets here.
  bool too_deep() const { return too_deep_; }

 private:
  void step_array(ArrayWalk& walk) {
    if (!(walk.next != walk.end)) {
      open_.pop_back();
      return;
    }
    const dom::element element = *walk.next;
    ++walk.next;
    place(element, walk.elements->emplace_back());
  }

  void step_object(ObjectWalk& walk) {
    if (!(walk.next != walk.end)) {
      open_.pop_back();
      return;
    }
    const dom::key_value_pair member = *walk.next;
    ++walk.next;
    place(member.value, slot_for(*walk.members, member.key));
  }

  // Where the value of member `key` goes in `members`, an object at the
  // depth of the open containers.
  Json& slot_for(Json::object_t& members, std::string_view key) {
    const auto [slot, inserted] = members.try_emplace(std::string(key));
    if (inserted || open_.size() < marking_depth_) return slot->second;
    slot->second = Json(Json::value_t::discarded);
    return discarded_.emplace_back();  // read, then thrown away
  }

  // Stores a scalar into `slot`, or makes `slot` an empty container and
  // opens it.
  void place(dom::element element, Json& slot) {
    switch (element.type()) {
      case dom::element_type::ARRAY: {
        if (!may_open()) return;
        const dom::array array = element.get_array().value_unsafe();
        slot = Json::array();
        auto* elements = slot.get_ptr<Json::array_t*>();
        elements->reserve(array.size());
        open_.emplace_back(ArrayWalk{elements, array.begin(), array.end()});
        return;
      }
      case dom::element_type::OBJECT: {
        if (!may_open()) return;
        const dom::object object = element.get_object().value_unsafe();
        slot = Json::object();
        open_.emplace_back(
            ObjectWalk{slot.get_ptr<Json::object_t*>(), object.begin(), object.end()});
        return;
      }
      case dom::element_type::STRING: {
        slot = std::string(element.get_string().value_unsafe());
        return;
      }
      case dom::element_type::INT64: {
        const std::int64_t number = element.get_int64().value_unsafe();
        saw_integer_zero_ = saw_integer_zero_ || number == 0;
        if (number >= 0) {
          slot = static_cast<Json::number_unsigned_t>(number);
        } else {
          slot = static_cast<Json::number_integer_t>(number);
        }
        return;
      }
      case dom::element_type::UINT64: {
        slot = static_cast<Json::number_unsigned_t>(element.get_uint64().value_unsafe());
        return;
      }
      case dom::element_type::DOUBLE: {
        slot = element.get_double().value_unsafe();
        return;
      }
      case dom::element_type::BOOL: {
        slot = element.get_bool().value_unsafe();
        return;
      }
      case dom::element_type::NULL_VALUE:
        slot = nullptr;
        return;
    }
  }

  bool may_open() {
    too_deep_ = too_deep_ || open_.size() >= kMaxJsonDepth;
    return !too_deep_;
  }

  std::vector<Walk> open_;      // containers not yet closed; a parent never grows meanwhile
  std::deque<Json> discarded_;  // values of repeated members; addresses stay put
  std::size_t marking_depth_;
  bool saw_integer_zero_ = false;
  bool too_deep_ = false;
};

// Where the string that opens just before `from` closes: its next quote
// that an even run of backslashes precedes, or `end`.
const char* string_end(const char* from, const char* end) {
  for (const char* at = from; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return end;
    const char* run = at;  // the backslashes just before the quote start here
    while (run > from && run[-1] == '\\') --run;
    if ((at - run) % 2 == 0) return at;
  }
  return end;
}

// Whether the integer -0 stands between strings in [from, to): "-0" neither
// an exponent's sign and digit ("1e-0") nor followed by a fraction or an
// exponent ("-0.5", "-0e1"), which make it a float. No digit can follow it.
bool negative_zero_between(const char* from, const char* to, const char* end) {
  for (const char* at = from; to - at >= 2; ++at) {
    at = static_cast<const char*>(memmem(at, static_cast<std::size_t>(to - at), "-0", 2));
    if (at == nullptr) return false;
    const bool exponent = at > from && (at[-1] == 'e' || at[-1] == 'E');
    const char next = at + 2 < end ? at[2] : ' ';
    if (!exponent && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

// Whether the number token -0 stands in `text`, a text simdjson accepted:
// outside strings. The integer -0, whose sign the DOM does not keep, is
// then left to the landed reader, which keeps it as a signed integer; a
// "-0" inside a string (a log's "-0.26") is only text. One pass: memchr
// from quote to quote, the short stretches between strings searched.
bool holds_negative_zero_token(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const auto* quote =
        static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
    const char* outside_end = quote == nullptr ? end : quote;
    if (negative_zero_between(at, outside_end, end)) return true;
    if (quote == nullptr) return false;
    const char* closing = string_end(quote + 1, end);
    at = closing == end ? end : closing + 1;
  }
  return false;
}

// Parses `text`. When `padded`, the parser's padding of readable bytes
// follows its last byte and it is read in place; otherwise simdjson reads a
// padded copy.
Result<Json> read_with_simdjson(std::string_view text, bool padded, std::size_t from_depth) {
  const std::size_t marking_depth = from_depth == 0 ? 1 : from_depth;
  std::string_view body = text;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());

  dom::parser parser;
  if (parser.allocate(body.size(), kMaxJsonDepth + 1) == simdjson::SUCCESS) {
    dom::element root;
    const simdjson::error_code failure = parser.parse(body.data(), body.size(), !padded).get(root);
    if (failure == simdjson::DEPTH_ERROR) return Error{json_too_deep_text()};
    if (failure == simdjson::SUCCESS) {
      DomBuilder builder(marking_depth);
      Json value = builder.build(root);
      if (builder.too_deep()) return Error{json_too_deep_text()};
      if (!builder.saw_integer_zero() || !holds_negative_zero_token(body)) return value;
    }
  }
  return parse_json_marking_duplicates(text, from_depth);
}

}  // namespace

Result<Json> read_request_json(std::string_view text, std::size_t from_depth) {
  return read_with_simdjson(text, false, from_depth);
}

static_assert(kRequestTextPadding == simdjson::SIMDJSON_PADDING);

Result<Json> read_request_json(std::string& text, std::size_t from_depth) {
  // The padding is written (as zeros) so that the parser reads only
  // initialised bytes; shrinking back keeps the capacity and the content.
  const std::size_t size = text.size();
  text.resize(size + kRequestTextPadding);
  text.resize(size);
  return read_with_simdjson(text, true, from_depth);
}

Result<Json> read_padded_request_json(std::string_view text, std::size_t from_depth) {
  return read_with_simdjson(text, true, from_depth);
}

}  // namespace gearloom
