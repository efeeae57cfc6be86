// The base64 decoder of log bytes. Decoding is strict, so a text that decodes
// is already canonical and must come back from the encoder unchanged; and any
// bytes, encoded, must decode to themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/base64.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);

  const Result<std::string> decoded = decode_base64(text);
  if (decoded) {
    fuzz::require(encode_base64(decoded.value()) == text,
                  "decoded base64 does not encode back to its input");
  }

  const Result<std::string> round_trip = decode_base64(encode_base64(text));
  fuzz::require(round_trip && round_trip.value() == text,
                "encoded bytes do not decode back to themselves");
  return 0;
}
