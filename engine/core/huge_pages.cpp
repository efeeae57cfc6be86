// madvise(MADV_HUGEPAGE) over the aligned inside of a buffer.
#include "engine/core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace gearloom {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_huge_pages(const void* data, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up, end rounds down: 4 MiB starting at address 3 MiB gives 4 to 6 MiB, one huge
  // page.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  // A buffer inside one huge page gives last below first, and the unsigned length would wrap.
  if (data == nullptr || last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace gearloom
