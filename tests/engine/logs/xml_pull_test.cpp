// Tests of the XML pull reader: the event stream, trimming, references,
// attributes it passes over, and the errors with their byte positions.
#include "engine/logs/xml_pull.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"

namespace gearloom {
namespace {

// The pieces are views, and the text is copied into one owned string before the function returns,
// so a view of a temporary, such as the number text in the error case of describe, lives long
// enough.
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

// One line per event: <name a='v'>, <name/>, </name>, text:..., cdata:...,
// comment:..., pi:target:..., decl:..., doctype:..., eof, error@N:...
// Unresolved texts and values are marked with "!" and shown as written.
std::string describe(const XmlEvent& event) {
  // Start tags and empty tags differ only in their closing text. Values are shown in single quotes
  // whatever quotes the input used, so a="2" is described as a='2', and a quote inside a value
  // stays as it is.
  const auto tag = [&](std::string_view close) {
    std::string out = concat({"<", event.name});
    for (const XmlAttribute& attribute : event.attributes) {
      out += concat({" ", attribute.name, attribute.resolved ? "='" : "=!'", attribute.value, "'"});
    }
    // append gives back a reference to the local string, but the lambda's deduced return type is a
    // plain std::string, so the caller receives its own copy.
    return out.append(close);
  };
  switch (event.kind) {
    case XmlEventKind::start_tag:
      return tag(">");
    case XmlEventKind::empty_tag:
      return tag("/>");
    case XmlEventKind::end_tag:
      return concat({"</", event.name, ">"});
    case XmlEventKind::text:
      return concat({event.resolved ? "text:" : "text!:", event.text});
    case XmlEventKind::cdata:
      return concat({"cdata:", event.text});
    case XmlEventKind::comment:
      return concat({"comment:", event.text});
    case XmlEventKind::processing_instruction:
      return concat({"pi:", event.name, ":", event.text});
    case XmlEventKind::declaration:
      return concat({"decl:", event.text});
    case XmlEventKind::doctype:
      return concat({"doctype:", event.text});
    case XmlEventKind::end_of_input:
      return "eof";
    case XmlEventKind::error:
      return concat({"error@", fmt_uint(event.position), ":", event.text});
  }
  // Reached only if the kind matches none of the cases above; without this line such a value would
  // run off the end of a function that must return a string.
  return "?";
}

// Every event up to and including end of input or an error.
std::vector<std::string> read_all(std::string_view input) {
  std::vector<std::string> events;
  XmlPullReader reader(input);
  for (;;) {
    // The event is a reference to something the reader owns, so it is turned into an owned string
    // before next() is called again.
    const XmlEvent& event = reader.next();
    events.push_back(describe(event));
    // Both kinds must end the loop. The reader repeats an error on further calls, so a test for
    // end of input alone would never finish on bad input.
    if (event.kind == XmlEventKind::end_of_input || event.kind == XmlEventKind::error) {
      return events;
    }
  }
}

struct EventCase {
  std::string_view input;
  std::vector<std::string> events;
};

void expect_events(const std::vector<EventCase>& cases) {
  for (const EventCase& c : cases) {
    // Prints the input, with unusual bytes escaped, beside a failed comparison; the list of events
    // alone would not show which case it belongs to.
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(read_all(c.input), c.events);
  }
}

// Names keep their prefixes and xmlns counts as a plain attribute. A byte order mark gives no
// event, text outside the outermost element is reported like other text, and an empty input gives
// end of input at once.
TEST(XmlPullReader, ReportsTheDocumentAsEvents) {
  expect_events({
      {"<log><row a='1'/><row a=\"2\"></row></log>",
       {"<log>", "<row a='1'/>", "<row a='2'>", "</row>", "</log>", "eof"}},
      {"\xEF\xBB\xBF<a>x</a>", {"<a>", "text:x", "</a>", "eof"}},
      {"<p:a xmlns:p='u'><p:b/></p:a>", {"<p:a xmlns:p='u'>", "<p:b/>", "</p:a>", "eof"}},
      {"<a-b.c_d9 x.y-z='1' />", {"<a-b.c_d9 x.y-z='1'/>", "eof"}},
      {"<caf\xC3\xA9>1</caf\xC3\xA9>", {"<caf\xC3\xA9>", "text:1", "</caf\xC3\xA9>", "eof"}},
      {"hi<a/>there", {"text:hi", "<a/>", "text:there", "eof"}},
      {"", {"eof"}},
      {"\xEF\xBB\xBF", {"eof"}},
  });
}

// Trimming works on the text as written, before references are decoded, and leaves inner runs of
// spaces alone. A comment splits the text around it into two events, so 12 and 34 are not joined
// at this level.
TEST(XmlPullReader, TrimsTextAndDropsWhiteSpaceOnlyText) {
  expect_events({
      {"<a> \t\r\n hi  there \n</a>", {"<a>", "text:hi  there", "</a>", "eof"}},
      {"<a>\n  <b/> \r\n\t </a>", {"<a>", "<b/>", "</a>", "eof"}},
      // A character reference is not white space to the trimming.
      {"<a> &#32;x&#9; </a>", {"<a>", "text: x\t", "</a>", "eof"}},
      // A no-break space is not XML white space.
      {"<a>\xC2\xA0"
       "1</a>",
       {"<a>",
        "text:\xC2\xA0"
        "1",
        "</a>", "eof"}},
      {"<a>12<!--c-->34</a>", {"<a>", "text:12", "comment:c", "text:34", "</a>", "eof"}},
  });
}

// References are resolved in a single pass: the input &amp;lt; becomes &lt; and is not decoded
// again. The numbers cover UTF-8 lengths from one byte (65) over two (xe9) and three (x20AC) to
// four (x1F600).
TEST(XmlPullReader, ResolvesPredefinedEntitiesAndCharacterReferences) {
  expect_events({
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", {"<a>", "text:<>&'\"", "</a>", "eof"}},
      {"<a>&#65;&#x42;&#xe9;&#x20AC;&#x1F600;</a>",
       {"<a>", "text:AB\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "</a>", "eof"}},
      {"<a>&amp;lt;</a>", {"<a>", "text:&lt;", "</a>", "eof"}},
      {"<r v='a&lt;b' w=\"&#x31;&#x32;\"/>", {"<r v='a<b' w='12'/>", "eof"}},
  });
}

// One bad reference leaves its whole text undecoded, while attributes are marked value by value: b
// stays as written between a and c, which are decoded. The numbers tried include zero, a
// surrogate, one past x10FFFF, one too large for 32 bits, and forms with no digits, a sign or a
// capital X.
TEST(XmlPullReader, MarksTextsAndValuesWithUnresolvableReferences) {
  expect_events({
      {"<a>&nbsp;1</a>", {"<a>", "text!:&nbsp;1", "</a>", "eof"}},
      {"<a>R & D</a>", {"<a>", "text!:R & D", "</a>", "eof"}},
      {"<a>1 &amp 2</a>", {"<a>", "text!:1 &amp 2", "</a>", "eof"}},
      {"<a>&#0;</a>", {"<a>", "text!:&#0;", "</a>", "eof"}},
      {"<a>&#xD800;</a>", {"<a>", "text!:&#xD800;", "</a>", "eof"}},
      {"<a>&#x110000;</a>", {"<a>", "text!:&#x110000;", "</a>", "eof"}},
      {"<a>&#99999999999;</a>", {"<a>", "text!:&#99999999999;", "</a>", "eof"}},
      {"<a>&#;&#x;</a>", {"<a>", "text!:&#;&#x;", "</a>", "eof"}},
      {"<a>&#-5;</a>", {"<a>", "text!:&#-5;", "</a>", "eof"}},
      {"<a>&#X41;</a>", {"<a>", "text!:&#X41;", "</a>", "eof"}},
      {"<r a='&lt;' b='&e;' c='&#x41;'/>", {"<r a='<' b=!'&e;' c='A'/>", "eof"}},
      // A document type may declare entities; they are never expanded.
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
       {"doctype: a [<!ENTITY e 'x'>]", "<a>", "text!:&e;", "</a>", "eof"}},
  });
}

// Several decoded values in one tag share one buffer that grows while the
// tag is read; every value must still show its own text.
TEST(XmlPullReader, KeepsEveryDecodedValueOfATag) {
  std::string input = "<r";
  std::vector<std::string> values;
  for (int i = 0; i < 20; ++i) {
    const std::string n = fmt_int(i);
    // Each value holds a reference, so its decoded text differs from the input and cannot simply
    // be a view of it. The decoded values take 42 or 43 bytes each, 850 in all, to make the buffer
    // grow.
    input += " a" + n + "='" + std::string(40, static_cast<char>('a' + i)) + "&amp;" + n + "'";
    values.push_back(std::string(40, static_cast<char>('a' + i)) + "&" + n);
  }
  input += "/>";
  XmlPullReader reader(input);
  const XmlEvent& event = reader.next();
  ASSERT_EQ(event.kind, XmlEventKind::empty_tag);
  // Must be fatal: with fewer attributes than values, the loop below would index past the end of
  // the list.
  ASSERT_EQ(event.attributes.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Compared only after the whole tag has been read, so an early value left pointing into
    // storage that moved as later ones were added would show up here.
    EXPECT_EQ(event.attributes[i].value, values[i]);
    EXPECT_TRUE(event.attributes[i].resolved);
  }
}

// A malformed attribute is no error; reading goes on with the next one. An unquoted value does not
// swallow the slash of an empty tag, a stray quoted text is passed over whole so that its > does
// not end the tag, and repeated names are kept in order.
TEST(XmlPullReader, PassesOverAttributesItCannotParse) {
  expect_events({
      {"<r a b='1'/>", {"<r b='1'/>", "eof"}},
      {"<r a=1 b='2'/>", {"<r b='2'/>", "eof"}},
      {"<r a=1/>", {"<r/>", "eof"}},
      {"<r a=1>x</r>", {"<r>", "text:x", "</r>", "eof"}},
      {"<r b='2' a=>", {"<r b='2'>", "eof"}},
      {"<r ='x' c='3'/>", {"<r c='3'/>", "eof"}},
      {"<r 'stray > text' d = \"4\" />", {"<r d='4'/>", "eof"}},
      {"<r a='1'b='2'/>", {"<r a='1' b='2'/>", "eof"}},
      {"<r a='1' a='2'/>", {"<r a='1' a='2'/>", "eof"}},
      {"<r a='x>y' b=\"it's\"/>", {"<r a='x>y' b='it's'/>", "eof"}},
      {"<r a\n=\n'1'\t/>", {"<r a='1'/>", "eof"}},
  });
}

// CDATA is neither trimmed nor decoded and ends at the first ]]>, so a lone ]] stays in the text.
// An empty section still gives an event, unlike empty text.
TEST(XmlPullReader, GivesCdataAsWritten) {
  expect_events({
      {"<a><![CDATA[ <x> &amp; ]] ]]></a>", {"<a>", "cdata: <x> &amp; ]] ", "</a>", "eof"}},
      {"<a><![CDATA[]]></a>", {"<a>", "cdata:", "</a>", "eof"}},
  });
}

// Only the exact target xml makes a declaration; xml-stylesheet is an ordinary instruction. White
// space after a target is dropped, whereas comments and document types keep theirs, as the leading
// space in the expected texts shows.
TEST(XmlPullReader, ReportsDeclarationsCommentsAndInstructions) {
  expect_events({
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- made by hand -->\n"
       "<?style href='a'?><a/>",
       {"decl:version=\"1.0\" encoding=\"utf-8\"", "comment: made by hand ", "pi:style:href='a'",
        "<a/>", "eof"}},
      {"<?xml-stylesheet x?><a/>", {"pi:xml-stylesheet:x", "<a/>", "eof"}},
      // Quoted texts and comments inside the internal subset end nothing.
      {"<!DOCTYPE log SYSTEM \"a>b\" [<!-- ] > --><!ELEMENT log ANY>]><a/>",
       {"doctype: log SYSTEM \"a>b\" [<!-- ] > --><!ELEMENT log ANY>]", "<a/>", "eof"}},
      {"<a><!----></a>", {"<a>", "comment:", "</a>", "eof"}},
  });
}

TEST(XmlPullReader, ReportsEndOfInputWithElementsOpen) {
  EXPECT_EQ(read_all("<log><row>5"), (std::vector<std::string>{"<log>", "<row>", "text:5", "eof"}));
  XmlPullReader reader("<log><row>5");
  // Runs the reader to its end. The input must hold no error, because an error would be repeated
  // and the loop would not stop.
  while (reader.next().kind != XmlEventKind::end_of_input) {
  }
  // Both log and row are still open, and the depth stays readable after the end, so a caller can
  // tell a cut-off document from a complete one.
  EXPECT_EQ(reader.depth(), 2u);
  EXPECT_EQ(describe(reader.next()), "eof");
}

// Positions count bytes from the start of the input, including a byte order mark, which moves the
// second end tag from 3 to 6. Something left unclosed is reported where it begins, an unexpected
// character where it stands: the x in the end tag with a stray x is byte 7.
TEST(XmlPullReader, ReportsErrorsWithTheirBytePosition) {
  const struct {
    std::string_view input;
    std::string_view error;
  } cases[] = {
      {"<a></b>", "error@3:the end tag </b> does not match the open element <a>"},
      {"<a><b></a>", "error@6:the end tag </a> does not match the open element <b>"},
      {"</a>", "error@0:the end tag </a> has no open element to close"},
      {"<a/></a>", "error@4:the end tag </a> has no open element to close"},
      {"\xEF\xBB\xBF<a></b>", "error@6:the end tag </b> does not match the open element <a>"},
      {"<a>x</a></a>", "error@8:the end tag </a> has no open element to close"},
      {"<a></a x>", "error@7:unexpected character in the end tag </a>"},
      {"<a></a", "error@3:the end tag </a> is not closed"},
      {"<a></>", "error@5:expected an element name after '</'"},
      {"<a", "error@0:the tag <a> is not closed"},
      {"<a b='1>", "error@0:the tag <a> is not closed"},
      {"<a 'b>", "error@0:the tag <a> is not closed"},
      {"<a b='1' <c/>", "error@9:'<' inside the tag <a>"},
      {"<a$ b='1'/>", "error@2:unexpected character after the element name <a>"},
      {"<", "error@0:'<' at the end of the input"},
      {"<a>1 < 2</a>", "error@6:expected an element name after '<'"},
      {"<1a/>", "error@1:expected an element name after '<'"},
      {"<a><!-- x", "error@3:the comment is not closed"},
      {"<a><![CDATA[x]]", "error@3:the CDATA section is not closed"},
      {"<?xml version='1.0'", "error@0:the processing instruction <?xml is not closed"},
      {"<? x?>", "error@2:expected a target name after '<?'"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>", "error@0:the document type declaration is not closed"},
      {"<!ELEMENT a ANY>", "error@0:unknown markup after '<!'"},
      {"<a><!-x--></a>", "error@3:unknown markup after '<!'"},
      {"<a\xFF\xFE></b>",
       "error@5:the end tag </b> does not match the open element <a\xEF\xBF\xBD\xEF\xBF\xBD>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    const std::vector<std::string> events = read_all(c.input);
    // Only the last event is compared; the ones before the error are left to other tests. The list
    // is not empty, since read_all stores an event before it can return.
    EXPECT_EQ(events.back(), c.error);
  }
}

TEST(XmlPullReader, StaysAtAnError) {
  XmlPullReader reader("<a></b><c/>");
  EXPECT_EQ(reader.next().kind, XmlEventKind::start_tag);
  // Stored as a string, so the comparison below is between the results of two calls and not of one
  // event with itself. The well-formed element after the error must not be reported.
  const std::string first = describe(reader.next());
  EXPECT_EQ(first, "error@3:the end tag </b> does not match the open element <a>");
  EXPECT_EQ(describe(reader.next()), first);
}

TEST(XmlPullReader, GivesEventPositions) {
  XmlPullReader reader("\xEF\xBB\xBF<a>\n  hi <b/><!--c--></a>");
  std::vector<std::size_t> positions;
  // A pointer is used because a reference could not be moved on to the next event.
  for (const XmlEvent* event = &reader.next(); event->kind != XmlEventKind::end_of_input;
       event = &reader.next()) {
    positions.push_back(event->position);
  }
  // The mark takes bytes 0 to 2, so the first tag is at 3. The text is placed at its first kept
  // character, 9, after the trimmed line break and two spaces; the empty tag follows at 12, the
  // comment at 16 and the end tag at 24.
  EXPECT_EQ(positions, (std::vector<std::size_t>{3, 9, 12, 16, 24}));
}

// A sequence cut short, E2 82, gives one replacement character. C0 AF gives two, since neither
// byte can begin a character, and the encoded surrogate ED A0 80 gives three, since A0 may not
// follow ED.
TEST(AppendValidUtf8, ReplacesEachIllFormedPiece) {
  const struct {
    std::string_view text;
    std::string_view valid;
  } cases[] = {
      {"abc", "abc"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Starts with a character already in the string, so the test fails if the function overwrites
    // its target instead of adding to it.
    std::string out = ">";
    append_valid_utf8(out, c.text);
    EXPECT_EQ(out, concat({">", c.valid})) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace gearloom
