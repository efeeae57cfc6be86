// The size limit of the local garage file.
#include "shell/garage/garage_file_size.h"

#include "engine/core/fmt.h"

namespace gearloom {

// Words the refusal of a document too large to save; the shift by 20 there would drop any part of
// a MiB, hence this check.
static_assert(kMaxGarageFileBytes % (std::uint64_t{1} << 20) == 0,
              "the limit is named in whole MiB");

std::optional<std::string> refuse_oversized_garage(const std::filesystem::path& path,
                                                   std::uint64_t bytes) {
  // The limit itself fits: 83886080 bytes pass, 83886081 are refused.
  if (bytes <= kMaxGarageFileBytes) return std::nullopt;
  return "The Garage needs more than the " + fmt_uint(kMaxGarageFileBytes >> 20) +
         " MiB the garage file " + path.string() +
         " may hold, so it was not saved and the file was left as it was";
}

}  // namespace gearloom
