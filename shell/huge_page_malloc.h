// Huge pages for the large buffers of a request (its text, a log carried as
// one string member, the parsed columns): glibc's malloc asks the kernel for
// transparent huge pages when GLIBC_TUNABLES names glibc.malloc.hugetlb=1.
// A buffer's first stores then fault once per 2 MiB instead of once per
// 4 KiB, which on these machines is most of a large request's cost. The
// kernel grants them only to memory that asks (its THP mode is "madvise"),
// and glibc reads its tunables only when a process starts, so the program
// sets the tunable and starts itself again.
#pragma once

namespace gearloom {

// When the environment does not name glibc.malloc.hugetlb (a rider's own
// choice, even "=0", is kept), adds glibc.malloc.hugetlb=1 to GLIBC_TUNABLES
// and replaces the process by a fresh start of the same program with the
// same arguments. Returns only when no restart happened or it failed, in
// which case the process runs on with the environment it had.
void restart_with_huge_page_malloc(char** argv);

}  // namespace gearloom
