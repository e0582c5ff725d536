/*
 * Supplies file contents and large zeroed buffers as plain byte ranges. A regular file is mapped
 * and anything else is read into a vector, and callers see the same pointer and size either way.
 * Blocks come straight from mmap and can be moved but keep a single owner, which unmaps them.
 */
#include "tools/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

ToolFileBytes::~ToolFileBytes() {
    // Bytes that were read belong to the vector, which frees itself.
    if (mapped_) munmap(data_, size_);
}

bool ToolFileBytes::Open(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // An empty file cannot be mapped, so it goes to the read loop and ends with size 0.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Private and writable: callers may change the bytes in memory and the file keeps its own.
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            madvise(p, static_cast<size_t>(st.st_size), MADV_WILLNEED);
            data_ = static_cast<uint8_t*>(p);
            size_ = static_cast<size_t>(st.st_size);
            mapped_ = true;
            // The mapping stays valid without the descriptor.
            close(fd);
            return true;
        }
    }
    // A pipe, a device, or a file that cannot be mapped: read to its end.
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            *why = std::strerror(errno);
            close(fd);
            return false;
        }
        read_.insert(read_.end(), chunk, chunk + n);
    }
    close(fd);
    // Taken only after the loop, because each insert may move the vector's storage.
    data_ = read_.data();
    size_ = read_.size();
    return true;
}

ToolBlock::ToolBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    // A large block starts on a large page, so the system can give it large pages: a 48 MB frame then
    // costs two dozen page faults instead of twelve thousand.
    const bool large = bytes >= kLargePage;
    // The extra 2 MB leaves room to move the start up to a boundary.
    mappingSize_ = large ? bytes + kLargePage : bytes;
    mapping_ = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw std::bad_alloc();
    }
    auto start = reinterpret_cast<uintptr_t>(mapping_);
    if (large) {
        // Rounds up to a 2 MB boundary: 0x201000 becomes 0x400000.
        start = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
        madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    }
    data_ = reinterpret_cast<uint8_t*>(start);
}

ToolBlock::~ToolBlock() {
    Release();
}

void ToolBlock::Release() {
    // Unmaps from the mapping's own start, which may lie below data_.
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
    data_ = nullptr;
    size_ = mappingSize_ = 0;
}

ToolBlock::ToolBlock(ToolBlock&& other) noexcept {
    *this = std::move(other);
}

ToolBlock& ToolBlock::operator=(ToolBlock&& other) noexcept {
    if (this != &other) {
        // Emptied first, so the swaps leave the other block empty.
        Release();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapping_, other.mapping_);
        std::swap(mappingSize_, other.mappingSize_);
    }
    return *this;
}
