// Memory between inaccessible pages, for tests that show a routine reads and writes nothing outside what
// it was given: an access one byte past either end (or into a page made inaccessible inside) faults at
// once, in every build.
#pragma once

#include <cstddef>
#include <cstdint>

class GuardedPages {
  public:
    explicit GuardedPages(size_t pages);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    static size_t PageSize();

    // The first accessible byte, and the accessible bytes in all.
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // The `bytes` bytes that end where the accessible memory ends.
    uint8_t* Tail(size_t bytes) { return data_ + size_ - bytes; }
    // Makes accessible page `page` (0 to pages - 1) inaccessible too.
    void Forbid(size_t page);

  private:
    uint8_t* base_ = nullptr;  // the mapping, leading guard page first
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
