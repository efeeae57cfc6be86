// Transparent huge pages for large buffers: the kernel backs each whole,
// aligned 2 MiB stretch of a buffer that asks with one huge page, so the
// first stores into fresh memory fault once per 2 MiB instead of once per
// 4 KiB. Only memory that asks gets them (the kernel's THP mode here is
// "madvise").
#pragma once

#include <cstddef>
#include <vector>

namespace gearloom {

// Asks for huge pages over the whole 2 MiB pages inside [data, data + bytes).
// Call before the first store; a buffer smaller than two huge pages may hold
// none, and a refusal changes nothing but speed.
void advise_huge_pages(const void* data, std::size_t bytes);

// advise_huge_pages over a column's reserved room.
inline void advise_huge_pages(const std::vector<double>& column) {
  advise_huge_pages(column.data(), column.capacity() * sizeof(double));
}

}  // namespace gearloom
