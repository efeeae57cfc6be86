// Strict standard base64.
#include "engine/core/base64.h"

#include <array>
#include <cstdint>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotBase64;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return make_error(fill("Invalid symbol {}, offset {}.", {fmt_uint(byte), fmt_uint(offset)}));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Symbols first, then padding: a symbol after "=" is an invalid "=".
  std::size_t symbols = 0;
  while (symbols < text.size() && text[symbols] != '=') {
    unsigned char byte = static_cast<unsigned char>(text[symbols]);
    if (kDecode[byte] == kNotBase64) return invalid_symbol(byte, symbols);
    ++symbols;
  }
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') return invalid_symbol('=', symbols);
  }
  std::size_t padding = text.size() - symbols;
  std::size_t remainder = symbols % 4;
  if (remainder == 1) return make_error(fill("Invalid input length: {}", {fmt_uint(text.size())}));
  std::size_t needed = remainder == 0 ? 0 : 4 - remainder;
  if (padding != needed) return make_error("Invalid padding");

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6) | kDecode[static_cast<unsigned char>(text[i])];
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
    unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
    return make_error(
        fill("Invalid last symbol {}, offset {}.", {fmt_uint(last), fmt_uint(symbols - 1)}));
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

}  // namespace gearloom
