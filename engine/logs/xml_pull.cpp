// The XML pull reader: a cursor over the input that cuts out one piece of
// markup or text per call. Scans use memchr and string_view::find; a tag is
// read byte by byte only over its names. Nothing is allocated per event
// except when a description of an error is written; the attribute list and
// the decode buffer keep their capacity from tag to tag.
#include "engine/logs/xml_pull.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/core/text.h"

namespace gearloom {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kDoctypeOpen = "<!DOCTYPE";

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Name bytes: ASCII letters, "_" and ":" (and every byte of a non-ASCII
// character) may start a name; digits, "-" and "." may follow.
constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool start = letter || c == '_' || c == ':' || c >= 0x80;
    const bool follow = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    // Bit 2 means the byte may start a name, bit 1 that it may follow: "a" gets 3, "7" gets 1 and
    // a space gets 0. The non-ASCII rule works per byte, so names are not checked for valid UTF-8.
    table[c] = static_cast<std::uint8_t>((start ? 2 : 0) | (follow ? 1 : 0));
  }
  return table;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
// index.
bool is_name_start(char c) { return (kNameBytes[static_cast<unsigned char>(c)] & 2) != 0; }
bool is_name_byte(char c) { return (kNameBytes[static_cast<unsigned char>(c)] & 1) != 0; }

// Characters XML lets a document contain.
bool is_xml_char(std::uint32_t c) {
  // The gaps keep out surrogates, and the last bound keeps out values above 0x10FFFF, so
  // append_utf8 receives only codes it can encode.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool holds(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// May return input.size(), so callers check the bound before they index.
std::size_t skip_space(std::string_view input, std::size_t at) {
  while (at < input.size() && is_xml_space(input[at])) ++at;
  return at;
}

std::string_view trim_xml_space(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// The name that starts at `at` (empty when none does); `at` moves past it.
std::string_view read_name(std::string_view input, std::size_t& at) {
  // On failure `at` has not moved, so a caller can report it as the position of the offending
  // byte.
  const std::size_t start = at;
  if (at >= input.size() || !is_name_start(input[at])) return {};
  ++at;
  while (at < input.size() && is_name_byte(input[at])) ++at;
  return input.substr(start, at - start);
}

// Expects a code that is_xml_char accepted. Example: 0xE9 lies below 0x800 and becomes the two
// bytes C3 A9.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character that a reference stands for, given what lies between "&"
// and ";": a predefined entity or a character reference to an XML character.
std::optional<std::uint32_t> resolve_reference(std::string_view body) {
  if (body == "lt") return '<';
  if (body == "gt") return '>';
  if (body == "amp") return '&';
  if (body == "apos") return '\'';
  if (body == "quot") return '"';
  // The size check also guarantees that digits[0] below exists; a bare "#" ends here.
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  std::string_view digits = body.substr(1);
  int base = 10;
  // Only a lower-case "x" selects hexadecimal. "#X41" is tried in base 10, stops at the "X" and is
  // refused.
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  std::uint32_t code = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
  // All digits must be used up: "#65a" leaves "a" over, "#x" has no digits, and a number too large
  // for 32 bits sets `error`.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (!is_xml_char(code)) return std::nullopt;
  return code;
}

// Appends the raw text with its references resolved; false (with `out` in
// an unspecified state) when one of them cannot be resolved.
bool resolve_references(std::string_view raw, std::string& out) {
  // Each round copies the text before "&", then the one character. Output is not scanned again, so
  // "&amp;lt;" gives "&lt;" and not "<".
  for (;;) {
    const std::size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
      out.append(raw);
      return true;
    }
    out.append(raw.substr(0, amp));
    raw.remove_prefix(amp + 1);
    const std::size_t semicolon = raw.find(';');
    if (semicolon == std::string_view::npos) return false;
    const auto character = resolve_reference(raw.substr(0, semicolon));
    if (!character) return false;
    append_utf8(out, *character);
    raw.remove_prefix(semicolon + 1);
  }
}

// A name for a description: invalid UTF-8 replaced, never more than 64 bytes
// of it.
std::string shown(std::string_view name) {
  std::string out;
  // The cut at 64 bytes may split a multi-byte character; the piece left over is then replaced
  // like other invalid UTF-8.
  append_valid_utf8(out, name.substr(0, 64));
  if (name.size() > 64) out += "...";
  return out;
}

}  // namespace

void append_valid_utf8(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // ASCII runs are copied in one append; only a byte from 0x80 up reaches the decoder.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    out.append(text.substr(0, ascii));
    text.remove_prefix(ascii);
    if (text.empty()) return;
    // The loop needs step.length to be at least 1, for an invalid piece too, or it would never
    // end.
    const Utf8Step step = decode_utf8_front(text);
    out.append(step.valid ? text.substr(0, step.length) : kReplacementCharacter);
    text.remove_prefix(step.length);
  }
}

XmlPullReader::XmlPullReader(std::string_view input) : input_(input) {
  // Left in place, the mark would come out as a text event, since its bytes are not XML white
  // space.
  if (input_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

const XmlEvent& XmlPullReader::next() {
  // Needed after an error above all: fail() leaves pos_ where it was, so reading on would parse
  // the same markup again.
  if (finished_) return event_;
  while (pos_ < input_.size()) {
    if (input_[pos_] != '<') {
      // False means blank text. read_text has already moved pos_ to the next "<" or the end, so
      // the loop still advances.
      if (read_text()) return event_;
      continue;
    }
    read_markup();
    return event_;
  }
  emit(XmlEventKind::end_of_input, input_.size());
  finished_ = true;
  return event_;
}

void XmlPullReader::emit(XmlEventKind kind, std::size_t position) {
  // A full reset, so that no name, attribute list or `resolved` flag of the previous event
  // survives. Callers must fill in their fields after this call.
  event_ = XmlEvent{};
  event_.kind = kind;
  event_.position = position;
}

void XmlPullReader::fail(std::size_t position, std::string description) {
  // The description moves into error_ first because the event only views it, and the view is set
  // after emit(), which would clear it.
  error_ = std::move(description);
  emit(XmlEventKind::error, position);
  event_.text = error_;
  finished_ = true;
}

// The text up to the next "<" or the end; false when it is only white space.
bool XmlPullReader::read_text() {
  const std::size_t start = pos_;
  const void* lt = std::memchr(input_.data() + start, '<', input_.size() - start);
  const std::size_t end =
      lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - input_.data()) : input_.size();
  // Set before the blank check, or white space alone would keep next() in its loop for ever.
  pos_ = end;
  const std::string_view raw = trim_xml_space(input_.substr(start, end - start));
  if (raw.empty()) return false;

  // Trimming only narrows the view, so the pointer difference is the offset of the first byte
  // kept: a run at 10 that holds a line feed, two spaces and "12" is reported at 13.
  emit(XmlEventKind::text, static_cast<std::size_t>(raw.data() - input_.data()));
  event_.text = raw;
  if (holds(raw, '&')) {
    decoded_.clear();
    // On failure decoded_ may hold half a text, so event_.text stays on the raw view.
    if (resolve_references(raw, decoded_)) {
      event_.text = decoded_;
    } else {
      event_.resolved = false;
    }
  }
  return true;
}

void XmlPullReader::read_markup() {
  if (pos_ + 1 >= input_.size()) return fail(pos_, "'<' at the end of the input");
  switch (input_[pos_ + 1]) {
    case '/':
      return read_end_tag();
    case '!':
      return read_bang();
    case '?':
      return read_processing_instruction();
    default:
      return read_start_tag();
  }
}

void XmlPullReader::read_start_tag() {
  const std::size_t start = pos_;
  std::size_t at = start + 1;
  const std::string_view name = read_name(input_, at);
  if (name.empty()) return fail(at, "expected an element name after '<'");
  // The end of the input is let through here so that the loop below reports it as an unclosed tag.
  if (at < input_.size() && !is_xml_space(input_[at]) && input_[at] != '/' && input_[at] != '>') {
    return fail(at, "unexpected character after the element name <" + shown(name) + ">");
  }

  // Ends the life of the previous tag's attribute list and decoded values. decoded_ is shared with
  // read_text, so its old content must go before offsets into it are recorded.
  attributes_.clear();
  decoded_values_.clear();
  decoded_.clear();
  XmlEventKind kind = XmlEventKind::start_tag;
  for (;;) {
    at = skip_space(input_, at);
    if (at >= input_.size()) return fail(start, "the tag <" + shown(name) + "> is not closed");
    const char c = input_[at];
    if (c == '>') {
      ++at;
      break;
    }
    // A "/" without ">" after it is no end of the tag; it falls through to read_attribute, which
    // steps over it.
    if (c == '/' && at + 1 < input_.size() && input_[at + 1] == '>') {
      kind = XmlEventKind::empty_tag;
      at += 2;
      break;
    }
    // Quoted values never reach this test, because read_attribute consumes them whole; a "<"
    // between quotes is accepted.
    if (c == '<') return fail(at, "'<' inside the tag <" + shown(name) + ">");
    if (!read_attribute(at)) return fail(start, "the tag <" + shown(name) + "> is not closed");
  }

  // Views are set only now because decoded_ may reallocate while values are added. For a="x&amp;y"
  // b="&lt;" it ends as "x&y<", with a at offset 0, length 3, and b at offset 3, length 1.
  for (const DecodedValue& value : decoded_values_) {
    attributes_[value.attribute].value =
        std::string_view(decoded_).substr(value.offset, value.length);
  }
  // The stack holds views into the input, which must therefore outlive the reader. An empty tag is
  // not pushed, so it leaves depth() unchanged.
  if (kind == XmlEventKind::start_tag) open_.push_back(name);
  pos_ = at;
  emit(kind, start);
  event_.name = name;
  event_.attributes = attributes_;
}

// One attribute, or one stray piece where an attribute should start. False
// when a quoted value runs to the end of the input.
bool XmlPullReader::read_attribute(std::size_t& at) {
  // The caller has ruled out the end of input, white space, "<" and the tag's end at `at`. Every
  // path that returns true moves `at` forward, which is what lets the caller's loop finish.
  const char c = input_[at];
  if (c == '"' || c == '\'') {
    const std::size_t close = input_.find(c, at + 1);
    if (close == std::string_view::npos) return false;
    at = close + 1;
    return true;
  }
  if (!is_name_start(c)) {
    // One byte at a time, so a name behind the stray byte is still found: 1a="v" gives the
    // attribute a.
    ++at;
    return true;
  }

  const std::string_view name = read_name(input_, at);
  std::size_t value_at = skip_space(input_, at);
  if (value_at >= input_.size() || input_[value_at] != '=') return true;
  value_at = skip_space(input_, value_at + 1);
  if (value_at < input_.size() && (input_[value_at] == '"' || input_[value_at] == '\'')) {
    // Values are short: one plain loop finds the closing quote and any "&".
    const char quote = input_[value_at];
    // Noted during the scan so that add_attribute need not search values without "&" again.
    bool reference = false;
    std::size_t close = value_at + 1;
    for (; close < input_.size() && input_[close] != quote; ++close) {
      reference = reference || input_[close] == '&';
    }
    if (close >= input_.size()) return false;
    // The quotes are left out: in a="12" they stand at 2 and 5, so the value starts at 3 with
    // length 5 - 2 - 1 = 2.
    add_attribute(name, input_.substr(value_at + 1, close - value_at - 1), reference);
    at = close + 1;
    return true;
  }
  // A value without quotation marks: passed over with the name.
  while (value_at < input_.size()) {
    const char v = input_[value_at];
    // Only "/>" ends the bare value, so the slash in a=1/2 is passed over with it. The closing
    // bytes, or a "<", are left for read_start_tag to judge.
    const bool closes =
        v == '>' || (v == '/' && value_at + 1 < input_.size() && input_[value_at + 1] == '>');
    if (is_xml_space(v) || v == '<' || closes) break;
    ++value_at;
  }
  at = value_at;
  return true;
}

void XmlPullReader::add_attribute(std::string_view name, std::string_view raw, bool reference) {
  XmlAttribute attribute{name, raw, true};
  if (reference) {
    const std::size_t offset = decoded_.size();
    if (resolve_references(raw, decoded_)) {
      // attributes_.size() is the index this attribute is about to get from the push_back below.
      // Until the tag is complete its value remains the raw text.
      decoded_values_.push_back({attributes_.size(), offset, decoded_.size() - offset});
    } else {
      // Drops what was written before the failing reference, so decoded_ holds only finished
      // values.
      decoded_.resize(offset);
      attribute.resolved = false;
    }
  }
  attributes_.push_back(attribute);
}

void XmlPullReader::read_end_tag() {
  const std::size_t start = pos_;
  // The name must follow "</" directly; white space is accepted only after it.
  std::size_t at = start + 2;
  const std::string_view name = read_name(input_, at);
  if (name.empty()) return fail(at, "expected an element name after '</'");
  at = skip_space(input_, at);
  if (at >= input_.size()) return fail(start, "the end tag </" + shown(name) + "> is not closed");
  if (input_[at] != '>') {
    return fail(at, "unexpected character in the end tag </" + shown(name) + ">");
  }
  if (open_.empty()) {
    return fail(start, "the end tag </" + shown(name) + "> has no open element to close");
  }
  // Compares raw bytes, prefix included. A failure leaves the stack as it was, so depth() still
  // counts the open element.
  if (open_.back() != name) {
    return fail(start, "the end tag </" + shown(name) + "> does not match the open element <" +
                           shown(open_.back()) + ">");
  }
  open_.pop_back();
  pos_ = at + 1;
  emit(XmlEventKind::end_tag, start);
  event_.name = name;
}

// "<!": a comment, a CDATA section or a document type declaration.
void XmlPullReader::read_bang() {
  const std::size_t start = pos_;
  const std::string_view rest = input_.substr(start);
  if (rest.starts_with("<!--")) {
    // The search starts behind the opening, so the dashes of "<!-->" cannot also close it, while
    // "<!---->" is a comment with empty text.
    const std::size_t end = input_.find("-->", start + 4);
    if (end == std::string_view::npos) return fail(start, "the comment is not closed");
    pos_ = end + 3;
    emit(XmlEventKind::comment, start);
    event_.text = input_.substr(start + 4, end - start - 4);
    return;
  }
  if (rest.starts_with(kCdataOpen)) {
    // For "<![CDATA[a]]>" at offset 0 the body starts at 9, `end` is 10 and reading resumes at 13.
    const std::size_t body = start + kCdataOpen.size();
    const std::size_t end = input_.find("]]>", body);
    if (end == std::string_view::npos) return fail(start, "the CDATA section is not closed");
    pos_ = end + 3;
    emit(XmlEventKind::cdata, start);
    event_.text = input_.substr(body, end - body);
    return;
  }
  // The match is case-sensitive: "<!doctype" falls through to the error.
  if (rest.starts_with(kDoctypeOpen)) return read_doctype();
  fail(start, "unknown markup after '<!'");
}

// Passed over, internal subset included: quoted texts and comments inside it
// are skipped whole so that a ">" or "]" in them ends nothing.
void XmlPullReader::read_doctype() {
  const std::size_t start = pos_;
  const std::size_t body = start + kDoctypeOpen.size();
  // Counts open "[". In <!DOCTYPE r [<!ENTITY e "a>b">]> the quoted ">" is skipped, the next one
  // is passed at depth 1, and the last closes at depth 0.
  std::size_t depth = 0;
  for (std::size_t at = body; at < input_.size();) {
    const char c = input_[at];
    if (c == '"' || c == '\'') {
      const std::size_t close = input_.find(c, at + 1);
      // Leaves the loop for the shared failure at the end, which reports the start of the
      // declaration.
      if (close == std::string_view::npos) break;
      at = close + 1;
      continue;
    }
    if (depth > 0 && input_.substr(at).starts_with("<!--")) {
      const std::size_t end = input_.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    if (c == '>' && depth == 0) {
      pos_ = at + 1;
      emit(XmlEventKind::doctype, start);
      event_.text = input_.substr(body, at - body);
      return;
    }
    ++at;
  }
  fail(start, "the document type declaration is not closed");
}

void XmlPullReader::read_processing_instruction() {
  const std::size_t start = pos_;
  std::size_t at = start + 2;
  const std::string_view target = read_name(input_, at);
  if (target.empty()) return fail(at, "expected a target name after '<?'");
  // Searching from behind the target makes "<?a?>" valid, with empty text.
  const std::size_t end = input_.find("?>", at);
  if (end == std::string_view::npos) {
    return fail(start, "the processing instruction <?" + shown(target) + " is not closed");
  }
  pos_ = end + 2;
  // Only the exact target "xml" makes a declaration; "XML" or "xml-stylesheet" is an ordinary
  // processing instruction.
  emit(target == "xml" ? XmlEventKind::declaration : XmlEventKind::processing_instruction, start);
  event_.name = target;
  event_.text = trim_xml_space(input_.substr(at, end - at));
}

}  // namespace gearloom
