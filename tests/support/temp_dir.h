// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScopedTempDir {
  public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Join(const std::string& name) const;

  private:
    std::string path_;
};

// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// A whole file as bytes (empty when it cannot be read), and bytes written as a whole file.
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);
