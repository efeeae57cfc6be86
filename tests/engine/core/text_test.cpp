// Tests of the UTF-8 text helpers and of SHA-256 fingerprints of texts.
#include "engine/core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/core/sha256.h"

namespace gearloom {
namespace {

using namespace std::string_view_literals;

// Every White_Space character, as UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Characters next to the White_Space set that are not in it, and bytes that
// are not valid UTF-8 at all.
constexpr std::string_view kNotWhiteSpace[] = {
    "\x08",         "\x0E",         "\x1F",         "\x7F",         "\xC2\x84",
    "\xC2\x86",     "\xC2\x9F",     "\xC2\xA1",     "\xE1\x9A\x81", "\xE2\x80\x8B",
    "\xE2\x80\xAA", "\xE2\x80\xAE", "\xE2\x81\x9E", "\xE2\x81\xA0", "\xE3\x80\x81",
    "\xEF\xBB\xBF", "\xA0",         "\x85",         "\xC2",         "\x80\x80",
    "\xE2\x80",     "\xC0\xA0",     "\xE0\x82\x85", "\xFF",         "\0"sv,
};

// The middle character between "a" and "b" must survive, as trimming works on the ends alone. With
// a three-byte space the text is 11 bytes long and the inner part is the 5 bytes from offset 3.
TEST(TextTrim, RemovesEachWhiteSpaceCharacterAtBothEnds) {
  for (std::string_view ws : kWhiteSpace) {
    SCOPED_TRACE(::testing::PrintToString(ws));
    const std::string text = std::string(ws) + "a" + std::string(ws) + "b" + std::string(ws);
    const std::string_view inner =
        std::string_view(text).substr(ws.size(), text.size() - 2 * ws.size());
    EXPECT_EQ(trim_ws(text), inner);
    // The one-sided trims must leave the space at the other end in place.
    EXPECT_EQ(trim_ws_start(text), std::string_view(text).substr(ws.size()));
    EXPECT_EQ(trim_ws_end(text), std::string_view(text).substr(0, text.size() - ws.size()));
    EXPECT_TRUE(is_blank(ws));
  }
}

// Each piece stands directly before a three-byte ideographic space, so trimming from the end has
// to step back over exactly those three bytes. Stray continuation bytes such as 80 80 must not be
// taken as part of the space, nor removed with it.
TEST(TextTrim, KeepsOtherCharactersAndInvalidBytes) {
  for (std::string_view other : kNotWhiteSpace) {
    SCOPED_TRACE(::testing::PrintToString(other));
    const std::string text = " " + std::string(other) + "\xE3\x80\x80";
    EXPECT_EQ(trim_ws(text), other);
    // With no space around it the piece must come back whole, and a text of invalid bytes does not
    // count as blank.
    const std::string bare(other);
    EXPECT_EQ(trim_ws(bare), bare);
    EXPECT_FALSE(is_blank(bare));
  }
}

// Going backwards, a trim has to find where the last character starts. In x E2 C2 A0 the last two
// bytes are a no-break space and go, while the lone E2 before them stays. In x E2 80 80 80 the
// middle bytes would form a space, but the extra 80 after them ends the text and stops the trim at
// once.
TEST(TextTrim, DecodesTheSequenceThatEndsTheText) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xC2\xA0\xE3\x80\x80 \xE2\x80\xA9", ""},
      {"x\xE2\xC2\xA0", "x\xE2"},              // stray lead byte before a no-break space
      {"x\xF0\x90\xE2\x80\x80", "x\xF0\x90"},  // truncated sequence before an en quad
      {"x\x80\xC2\xA0", "x\x80"},
      {"x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80"},  // continuation byte past a valid sequence
      {"\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80"},
      {"\xC2\xA0\xC2", "\xC2"},
      {"a  b", "a  b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_ws(c.text), c.trimmed);
  }
}

// A valid sequence counts as one and every byte outside one counts separately: F0 9F 8F C3 A9 is
// three stray bytes and one é, so 4. This differs from the pieces decode_utf8_front measures,
// where F0 9F 8F is a single piece of length 3, so counting its steps would give other results.
TEST(TextCount, CountsScalarsAndInvalidBytes) {
  const struct {
    std::string_view text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xC3\xA9", 4},
      {"\xE2\x82\xAC\xF0\x9F\x8F\x8D", 2},
      {"\0\0"sv, 2},
      {"\x80", 1},
      {"\xE2\x82", 2},  // each byte of a truncated sequence
      {"\xE2\x82z", 3},
      {"\xC0\x80", 2},          // overlong
      {"\xED\xA0\x80", 3},      // surrogate
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
      {"\xF0\x9F\x8F\xC3\xA9", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(count_scalars(c.text), c.count);
  }
}

// The valid rows stand at the edges of each sequence length and on both sides of the surrogate
// range. For an invalid start, the length covers the bytes that could still have begun a valid
// sequence, and is at least 1 unless the text is empty. So E2 82 41 gives 2, but E0 9F 80 gives 1,
// because E0 must be followed by A0 to BF. A caller stepping by this length moves forward on any
// text that is not empty.
TEST(TextDecode, DecodesOneSequenceOrMeasuresTheInvalidPiece) {
  const struct {
    std::string_view text;
    bool valid;
    std::size_t length;
    char32_t scalar;  // checked when valid
  } cases[] = {
      {"", false, 0, 0},
      {"A!", true, 1, U'A'},
      {"\x7F", true, 1, 0x7F},
      {"\xC2\x80", true, 2, 0x80},
      {"\xDF\xBF", true, 2, 0x7FF},
      {"\xE0\xA0\x80", true, 3, 0x800},
      {"\xED\x9F\xBF", true, 3, 0xD7FF},
      {"\xEE\x80\x80", true, 3, 0xE000},
      {"\xEF\xBF\xBF", true, 3, 0xFFFF},
      {"\xF0\x90\x80\x80", true, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
      {"\x80", false, 1, 0},
      {"\xC1\xBF", false, 1, 0},
      {"\xC2", false, 1, 0},
      {"\xC2\x41", false, 1, 0},
      {"\xE0\x9F\x80", false, 1, 0},
      {"\xE2\x82", false, 2, 0},
      {"\xE2\x82\x41", false, 2, 0},
      {"\xED\xA0\x80", false, 1, 0},
      {"\xF0\x8F\x80\x80", false, 1, 0},
      {"\xF0\x9F\x8F", false, 3, 0},
      {"\xF4\x90\x80\x80", false, 1, 0},
      {"\xF5\x80\x80\x80", false, 1, 0},
      {"\xFF", false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Utf8Step step = decode_utf8_front(c.text);
    EXPECT_EQ(step.valid, c.valid);
    EXPECT_EQ(step.length, c.length);
    if (c.valid) {
      EXPECT_EQ(step.scalar, c.scalar);
    }
  }
}

// The characters @, [, ` and { lie just outside the two letter ranges, so a bound that is off by
// one shows here. Both é and É keep their bytes in either direction.
TEST(TextCase, MapsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_upper("azAZ09_@[`{ \xC3\xA9\xC3\x89"), "AZAZ09_@[`{ \xC3\xA9\xC3\x89");
  EXPECT_EQ(ascii_lower("azAZ09_@[`{ \xC3\xA9\xC3\x89"), "azaz09_@[`{ \xC3\xA9\xC3\x89");
  // A NUL byte does not end the text: the letter after it is still mapped.
  EXPECT_EQ(ascii_upper("\0a"sv), "\0A"sv);
}

// The 56-byte message needs a second 64-byte block, since SHA-256 padding adds at least 9 bytes.
// The last row is one NUL byte, whose digest differs from that of the empty text.
TEST(Sha256, WritesLowerCaseHexDigests) {
  const struct {
    std::string_view bytes;
    std::string_view hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"\0"sv, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(sha256_hex(c.bytes), c.hex);
  }
}

}  // namespace
}  // namespace gearloom
