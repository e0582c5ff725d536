/*
 * Maps the requested pages plus one at each end, then removes all access to those two. A failed
 * mapping or protection call aborts, so no test runs without its guards.
 */
#include "tests/support/guarded_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

size_t GuardedPages::PageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

GuardedPages::GuardedPages(size_t pages) : size_(pages * PageSize()) {
    const size_t page = PageSize();
    void* m = mmap(nullptr, size_ + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(m);
    data_ = base_ + page;
    if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(data_ + size_, page, PROT_NONE) != 0) std::abort();
}

GuardedPages::~GuardedPages() {
    // The length must count both guard pages again.
    munmap(base_, size_ + 2 * PageSize());
}

void GuardedPages::Forbid(size_t page) {
    if (mprotect(data_ + page * PageSize(), PageSize(), PROT_NONE) != 0) std::abort();
}
