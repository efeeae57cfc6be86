// The operations target's input, read front to back: single bytes, small
// numbers and texts that carry their length before them. Reading past the
// end gives zeros and empty texts, so every input decodes to some run and a
// seed can be written by hand (tools/operations_seeds.sh).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gearloom::fuzz {

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  bool done() const { return at_ >= bytes_.size(); }

  std::uint8_t byte() {
    if (done()) return 0;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  // Two bytes, the low one first.
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }

  // A number from 0 to n - 1 (n from 1 to 256).
  std::size_t below(std::size_t n) { return byte() % n; }

  bool flag() { return (byte() & 1) != 0; }

  // A text of word() bytes, cut at `longest` and at the input's end.
  std::string_view text(std::size_t longest) {
    const std::size_t wanted = std::min<std::size_t>(word(), longest);
    const std::size_t length = std::min(wanted, bytes_.size() - std::min(at_, bytes_.size()));
    const std::string_view out = bytes_.substr(std::min(at_, bytes_.size()), length);
    at_ += length;
    return out;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace gearloom::fuzz
