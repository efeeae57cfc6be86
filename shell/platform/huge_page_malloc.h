// Huge pages for the large buffers of a request (its text, a log carried as
// one string member, the parsed columns): glibc's malloc asks the kernel for
// transparent huge pages when GLIBC_TUNABLES names glibc.malloc.hugetlb=1.
// A buffer's first stores then fault once per 2 MiB instead of once per
// 4 KiB. That pays where large blocks are freed and soon asked for again, as
// in the engine tool's and the benchmarks' back-to-back requests; in the
// window, imports seconds apart meet fresh huge pages, which cost more than
// small ones on these machines, so the window does not restart. The kernel
// grants them only to memory that asks (its THP mode is "madvise"), and
// glibc reads its tunables only when a process starts, so the engine tool
// and the benchmarks set the tunable and start themselves again.
#pragma once

namespace gearloom {

// When the environment does not name glibc.malloc.hugetlb (a rider's own
// choice, even "=0", is kept), adds glibc.malloc.hugetlb=1 to GLIBC_TUNABLES
// and replaces the process by a fresh start of the same program with the
// same arguments. Returns only when no restart happened or it failed, in
// which case the process runs on with the environment it had.
void restart_with_huge_page_malloc(char** argv);

}  // namespace gearloom
