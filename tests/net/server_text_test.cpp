// The shown form of a server's text: the cut at 300 characters on a
// character boundary with its "…", control characters made spaces,
// direction controls left out, and the control-byte check of a token.
#include <gtest/gtest.h>

#include "engine/core/text.h"
#include "net/server_text.h"

namespace gearloom {
namespace {

// U+2026 takes three bytes but counts as one character, so a text that was cut holds 301
// characters.
const std::string kEllipsis = "\xE2\x80\xA6";

// Repeats a whole piece, which the (count, char) string constructor can't do for multibyte
// characters. The count is in pieces, not bytes: times(300, e_acute) gives 600 bytes but 300
// characters.
std::string times(std::size_t count, const std::string& piece) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ShownServerText, CutsAtThreeHundredCharactersAndCleansControls) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string grin = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::string rlo = "\xE2\x80\xAE";       // U+202E RIGHT-TO-LEFT OVERRIDE
  const std::string pdf = "\xE2\x80\xAC";       // U+202C POP DIRECTIONAL FORMATTING
  const std::string rli = "\xE2\x81\xA7";       // U+2067 RIGHT-TO-LEFT ISOLATE
  // Some literals are split because a hex escape swallows every hex digit after it: "\x01c" would
  // be one escape. The NUL row passes its length, 21, since a plain C string would end at the NUL
  // after 13 bytes. Its four controls after "line2" become four spaces, so runs are not merged.
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "Wrong password", "Wrong password"},
      {"exactly 300", std::string(300, 'a'), std::string(300, 'a')},
      {"301", std::string(301, 'a'), std::string(300, 'a') + kEllipsis},
      {"far longer", std::string(100000, 'a'), std::string(300, 'a') + kEllipsis},
      {"300 two-byte characters", times(300, e_acute), times(300, e_acute)},
      {"a four-byte character across byte 300", std::string(299, 'a') + grin + "b",
       std::string(299, 'a') + grin + kEllipsis},
      {"multibyte at the cut", times(299, euro) + grin + grin, times(299, euro) + grin + kEllipsis},
      {"line breaks, NUL, escape, DEL", std::string("line1\nline2\r\n\0\x1b[31m\x7f!", 21),
       "line1 line2    [31m !"},
      {"tab and other C0",
       "a\tb\x01"
       "c\x1f",
       "a b c "},
      {"C1 controls",
       "a\xC2\x80"
       "b\xC2\x9B"
       "c\xC2\x9F"
       "d\xC2\xA0",
       "a b c d\xC2\xA0"},
      {"ill-formed UTF-8",
       "a\xFF"
       "b\xE2\x82",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"controls count toward the 300", std::string(301, '\n'), std::string(300, ' ') + kEllipsis},
      {"an ellipsis already there", std::string(300, 'a') + kEllipsis,
       std::string(300, 'a') + kEllipsis},
      {"an override around a file name", "Open " + rlo + "gnp.exe" + pdf + " now",
       "Open gnp.exe now"},
      {"an isolate never closed", rli + "Wrong password", "Wrong password"},
      {"every direction control",
       "a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
       "b\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9"
       "c",
       "abc"},
      {"their neighbours stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"direction controls do not count toward the 300", times(300, "a" + rlo),
       std::string(300, 'a')},
      {"none after the cut: no ellipsis", std::string(300, 'a') + rlo + rli, std::string(300, 'a')},
      {"a character after them at the cut", std::string(300, 'a') + rlo + "b",
       std::string(300, 'a') + kEllipsis},
      {"a long run of them", times(100000, rlo) + "ok", "ok"},
  };
  // Beyond the expected text, each row must give valid UTF-8 even from ill-formed input, stay
  // within 300 characters plus the ellipsis, and come out unchanged when shown again, so a text
  // that passes through twice does not shrink.
  for (const Case& c : cases) {
    const std::string shown = shown_server_text(c.text);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_TRUE(is_valid_utf8(shown)) << c.name;
    EXPECT_LE(count_scalars(shown), 301u) << c.name;
    EXPECT_EQ(shown_server_text(shown), shown) << c.name << ": shown twice differs";
  }
}

TEST(ShownServerText, ControlBytesOfATokenAreEveryByteBelowSpaceAndDel) {
  // The counter is an int because an unsigned char would wrap at 255 and never reach 256.
  for (int byte = 0; byte < 256; ++byte) {
    // The byte sits between ordinary letters, so a check of the ends alone would fail. Building
    // the string by count keeps byte 0, which a C string would lose.
    const std::string token = "ab" + std::string(1, static_cast<char>(byte)) + "cd";
    // Bytes 0x80 to 0xFF must not count as controls. Where char is signed they are negative, so a
    // plain comparison with 0x20 would wrongly catch them.
    EXPECT_EQ(holds_control_byte(token), byte < 0x20 || byte == 0x7F) << byte;
  }
  EXPECT_FALSE(holds_control_byte(""));
  EXPECT_FALSE(holds_control_byte("eyJ.a-b_c~d+e/f=\xC3\xA9"));
}

TEST(ShownServerText, MarkupIsATagWithItsClose) {
  struct Case {
    const char* text;
    bool markup;
  };
  // A "<" counts only when a tag-like start follows it directly and a ">" comes later.
  // Comparisons, "<3", "</ 5>" and "<>" therefore stay plain text, as does a ">" that comes before
  // the "<".
  const Case cases[] = {
      {"<html><body>Captive portal</body></html>", true},
      {"<!DOCTYPE html>", true},
      {"<!-- proxy -->", true},
      {"<?xml version=\"1.0\"?><error/>", true},
      {"Plan ends </b>today", true},
      {"Your plan ends <b>today</b>.", true},
      {"<H1>503</H1>", true},
      {"", false},
      {"Out of credit", false},
      {"a < b and c > d", false},
      {"at most <= 40 cells, > 0", false},
      {"<3 the service", false},
      {"an open <b with no close", false},
      {"close first > then <b", false},
      {"</ 5>", false},
      {"<>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds_markup(c.text), c.markup) << c.text;
}

}  // namespace
}  // namespace gearloom
