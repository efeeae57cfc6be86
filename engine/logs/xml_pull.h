// Our own small non-validating XML pull reader: the whole text as a stream of
// events, read in place. Names, texts and attribute values are string_views
// into the input; only a text or an attribute value that holds a reference is
// decoded, into one buffer the reader reuses. An event, its views and its
// attribute list stay valid until the next call of next(). Memory: the stack
// of open element names, the attributes of one tag and the decode buffer, so
// nothing grows with the length of the document. It never loads a DTD or an
// external entity and never throws.
//
// What it does:
// - A UTF-8 byte order mark at the start is passed over. Positions are byte
//   offsets (from 0) into the input as given, mark included.
// - Text is trimmed of space, tab, CR and LF at both ends before its
//   references are resolved (so &#32; survives); white-space-only text gives
//   no event. Line ends and attribute values are not normalised.
// - References: the five predefined entities (lt gt amp apos quot) and
//   character references &#N; and &#xH; naming an XML character. Anything
//   else after "&" (another entity, a bare "&", a reference to a character
//   XML does not allow) makes the text or value unresolvable: it is given as
//   written, with `resolved` false, and the caller decides what to do.
// - End tags must match the open element; an end tag with no open element is
//   an error. End of input is reported even while elements are open.
// - Attributes that cannot be parsed are passed over without an error: a
//   name with no "=" and value, a value without quotation marks (the bare
//   value up to white space, ">" or "/>" goes with it), and stray characters
//   where a name should start (a stray quoted text is passed over whole).
//   Duplicate names are not checked: each occurrence is given.
// - Errors (the reader then stays at the error): a "<" at the end of the
//   input or not followed by a name, "/", "!" or "?"; an element name followed
//   by anything but white space, "/" or ">"; a "<" inside a tag; a tag, quoted
//   value, comment, CDATA section, processing instruction or document type
//   that reaches the end of the input; an end tag holding more than its name;
//   a mismatched or unmatched end tag; "<!" followed by anything but "--",
//   "[CDATA[" or "DOCTYPE".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

enum class XmlEventKind : std::uint8_t {
  start_tag,               // <name a="v">: name, attributes
  empty_tag,               // <name a="v"/>: name, attributes
  end_tag,                 // </name>: name
  text,                    // text between tags: text (trimmed), resolved
  cdata,                   // <![CDATA[...]]>: text as written
  comment,                 // <!--...-->: text
  processing_instruction,  // <?target ...?>: name (the target), text (the rest, trimmed)
  declaration,             // <?xml ...?>: text (the rest, trimmed)
  doctype,                 // <!DOCTYPE ...>: text (everything up to the closing ">")
  end_of_input,
  error,  // text: a description; position: where the reader stopped
};

struct XmlAttribute {
  std::string_view name;   // the raw name, prefix included
  std::string_view value;  // references resolved; as written when !resolved
  bool resolved = true;
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::end_of_input;
  std::size_t position = 0;  // byte offset of the event's first byte
  std::string_view name;
  std::string_view text;
  bool resolved = true;                      // text events only
  std::span<const XmlAttribute> attributes;  // start and empty tags only
};

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view input);

  // The next event. After end_of_input or an error, the same event again.
  const XmlEvent& next();

  // Number of elements open now.
  std::size_t depth() const { return open_.size(); }

 private:
  // A decoded attribute value waiting in decoded_ until the tag is complete.
  struct DecodedValue {
    std::size_t attribute = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  bool read_text();
  void read_markup();
  void read_start_tag();
  bool read_attribute(std::size_t& at);
  void read_end_tag();
  void read_bang();
  void read_doctype();
  void read_processing_instruction();
  void add_attribute(std::string_view name, std::string_view raw, bool reference);
  void emit(XmlEventKind kind, std::size_t position);
  void fail(std::size_t position, std::string description);

  std::string_view input_;
  std::size_t pos_ = 0;
  bool finished_ = false;
  std::vector<std::string_view> open_;
  std::vector<XmlAttribute> attributes_;
  std::vector<DecodedValue> decoded_values_;
  std::string decoded_;
  std::string error_;
  XmlEvent event_;
};

// Appends the text with every ill-formed UTF-8 piece replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view text);

}  // namespace gearloom
