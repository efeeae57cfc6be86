// Strict standard base64.
#include "engine/core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A symbol's six bits, or kNotBase64: a bit no symbol has, so that OR-ing
// the entries of a whole text tells whether any byte was not a symbol.
constexpr std::uint32_t kNotBase64 = 0x100;

constexpr std::array<std::uint32_t, 256> make_decode_table() {
  std::array<std::uint32_t, 256> table{};
  for (auto& entry : table) entry = kNotBase64;
  for (std::uint32_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint32_t, 256> kDecode = make_decode_table();

std::uint32_t entry(char symbol) { return kDecode[static_cast<unsigned char>(symbol)]; }

Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return make_error(fill("Invalid symbol {}, offset {}.", {fmt_uint(byte), fmt_uint(offset)}));
}

// The error of the first byte of `symbols` outside the alphabet (there is one).
Error first_invalid_symbol(std::string_view symbols) {
  std::size_t offset = 0;
  while (offset + 1 < symbols.size() && entry(symbols[offset]) != kNotBase64) ++offset;
  return invalid_symbol(static_cast<unsigned char>(symbols[offset]), offset);
}

// Decodes whole groups of four symbols into three bytes each, through the
// table and without a branch per byte; answers the OR of every entry read.
std::uint32_t decode_groups(std::string_view symbols, char* out) {
  std::uint32_t seen = 0;
  const char* in = symbols.data();
  for (const char* const end = in + symbols.size() / 4 * 4; in != end; in += 4, out += 3) {
    const std::uint32_t a = entry(in[0]), b = entry(in[1]), c = entry(in[2]), d = entry(in[3]);
    seen |= a | b | c | d;
    const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<char>(bits >> 16);
    out[1] = static_cast<char>(bits >> 8);
    out[2] = static_cast<char>(bits);
  }
  return seen;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Symbols first, then padding: a symbol after "=" is an invalid "=".
  const std::size_t symbols = std::min(text.find('='), text.size());
  const std::string_view body = text.substr(0, symbols);
  const std::size_t remainder = symbols % 4;
  const std::size_t whole = symbols - remainder;

  std::string out(whole / 4 * 3 + (remainder == 0 ? 0 : remainder - 1), '\0');
  std::uint32_t seen = decode_groups(body, out.data());
  std::uint32_t bits = 0;
  for (std::size_t i = whole; i < symbols; ++i) {
    seen |= entry(body[i]);
    bits = bits << 6 | entry(body[i]);
  }
  if (seen & kNotBase64) return first_invalid_symbol(body);

  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') return invalid_symbol('=', symbols);
  }
  const std::size_t padding = text.size() - symbols;
  if (remainder == 1) return make_error(fill("Invalid input length: {}", {fmt_uint(text.size())}));
  const std::size_t needed = remainder == 0 ? 0 : 4 - remainder;
  if (padding != needed) return make_error("Invalid padding");

  // Two symbols carry one byte and four spare bits; three carry two bytes
  // and two spare bits, which must be zero.
  if (remainder != 0) {
    const int spare = remainder == 2 ? 4 : 2;
    if ((bits & ((1u << spare) - 1)) != 0) {
      const unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
      return make_error(
          fill("Invalid last symbol {}, offset {}.", {fmt_uint(last), fmt_uint(symbols - 1)}));
    }
    bits >>= spare;
    char* tail = out.data() + whole / 4 * 3;
    if (remainder == 3) *tail++ = static_cast<char>(bits >> 8);
    *tail = static_cast<char>(bits);
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string encode_base64url(std::string_view bytes) {
  std::string out = encode_base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace gearloom
