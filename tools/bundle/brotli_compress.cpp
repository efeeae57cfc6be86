// Brotli compression of one bundle file (see brotli_compress.h).
#include "tools/bundle/brotli_compress.h"

#include <brotli/encode.h>

namespace gearloom::bundle {

// Compresses in one call into a buffer sized for the worst case, then trims it to the length the
// encoder reports.
std::optional<std::string> compress_brotli(std::string_view bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the stream's length.
  const int ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
  if (ok != BROTLI_TRUE) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace gearloom::bundle
