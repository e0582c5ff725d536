// The bytes of an input file read once, and blocks of memory for whole frames and compressed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file's bytes: mapped when it is a regular file (its pages come in as they are read, none copied),
// read whole otherwise. The mapping is private and writable, so a decompressor handed the bytes in
// place cannot change the file.
class ToolFileBytes {
  public:
    ToolFileBytes() = default;
    ~ToolFileBytes();
    ToolFileBytes(const ToolFileBytes&) = delete;
    ToolFileBytes& operator=(const ToolFileBytes&) = delete;

    // False with *why (the system's words) when the file cannot be read.
    bool Open(const std::string& path, std::string* why);
    const uint8_t* data() const { return data_; }
    uint8_t* mutable_data() { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> read_;  // the bytes of a file that is not mapped
};

// A block of fresh memory for a frame or for compressed data: its pages are the system's zero pages
// until written (nothing is cleared or copied in), large blocks on large pages. Throws std::bad_alloc
// when the memory is not there.
class ToolBlock {
  public:
    ToolBlock() = default;
    explicit ToolBlock(size_t bytes);
    ~ToolBlock();
    ToolBlock(ToolBlock&& other) noexcept;
    ToolBlock& operator=(ToolBlock&& other) noexcept;
    ToolBlock(const ToolBlock&) = delete;
    ToolBlock& operator=(const ToolBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void Release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
};
