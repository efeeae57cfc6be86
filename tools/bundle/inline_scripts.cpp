// Finds the inline scripts of an HTML page and hashes them (see
// inline_scripts.h).
#include "tools/bundle/inline_scripts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace gearloom::bundle {

namespace {

// Scans page text by index instead of building a document tree. find_inline_scripts walks from one
// "<" to the next, steps over comments, has read_start_tag find where a script's start tag ends
// and whether it has src, then cuts the text up to what find_script_end returns.
// script_hash_source turns one such text into a policy source through SHA-256 and base64. The
// scan's only state is its position in the page.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view lower_word) {
  // Testing `at` first keeps the subtraction from wrapping around when `at` lies past the end.
  if (at > text.size() || text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (ascii_lower(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

// Keeps longer names out: "<scripts>" has an "s" after "script", so it is not a script tag. The
// end of the text also ends a name.
bool ends_tag_name(std::string_view text, std::size_t at) {
  return at >= text.size() || is_html_space(text[at]) || text[at] == '>' || text[at] == '/';
}

// The next "</script" that closes the element (followed by a space, "/" or
// ">"), or npos.
std::size_t find_script_end(std::string_view html, std::size_t from) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 2)) {
    if (starts_with_nocase(html, at + 2, "script") && ends_tag_name(html, at + 8)) return at;
  }
  return std::string_view::npos;
}

struct StartTag {
  // Stays npos when the page ends inside the tag.
  std::size_t end = std::string_view::npos;  // just past ">"
  bool has_src = false;
};

// Reads the attributes of a start tag from `at` (just past the tag name).
StartTag read_start_tag(std::string_view html, std::size_t at) {
  StartTag tag;
  while (at < html.size()) {
    while (at < html.size() && (is_html_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    const std::size_t name_start = at;
    while (at < html.size() && !is_html_space(html[at]) && html[at] != '/' && html[at] != '>' &&
           html[at] != '=') {
      ++at;
    }
    const std::string_view name = html.substr(name_start, at - name_start);
    // The exact length keeps "srcset" and "data-src" from counting as src.
    if (name.size() == 3 && starts_with_nocase(name, 0, "src")) tag.has_src = true;
    while (at < html.size() && is_html_space(html[at])) ++at;
    // An attribute without a value: the character here starts the next round, so "<script async
    // src=x>" still finds src.
    if (at >= html.size() || html[at] != '=') continue;
    ++at;
    while (at < html.size() && is_html_space(html[at])) ++at;
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
      // A ">" inside quotes does not end the tag; a quote left open runs to the end of the page,
      // so `end` stays npos.
      const std::size_t close = html.find(html[at], at + 1);
      at = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (at < html.size() && !is_html_space(html[at]) && html[at] != '>') ++at;
    }
  }
  return tag;
}

std::string encode_base64(const unsigned char* bytes, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    unsigned bits = static_cast<unsigned>(bytes[i]) << 16;
    if (left > 1) bits |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (left > 2) bits |= bytes[i + 2];
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    // Pads a short last group: the single byte 0x4D gives "TQ==", and a 32-byte digest ends in one
    // "=".
    out += left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[bits & 63] : '=';
  }
  return out;
}

}  // namespace

std::vector<std::string_view> find_inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.compare(at, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    if (!starts_with_nocase(html, at + 1, "script") || !ends_tag_name(html, at + 7)) {
      ++at;
      continue;
    }
    const StartTag tag = read_start_tag(html, at + 7);
    if (tag.end == std::string_view::npos) break;
    // A script left open runs to the end of the page.
    const std::size_t close = std::min(find_script_end(html, tag.end), html.size());
    if (!tag.has_src) scripts.push_back(html.substr(tag.end, close - tag.end));
    // Steps over the eight characters of "</script"; for a script left open this lands past the
    // end, where find returns npos and the loop stops.
    at = close + 8;
  }
  return scripts;
}

std::string script_hash_source(std::string_view script) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(script.data(), script.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  return "'sha256-" + encode_base64(digest.data(), size) + "'";
}

}  // namespace gearloom::bundle
