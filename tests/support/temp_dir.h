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

// A folder for the whole process (fuzz targets, programs sharing one set-up), made at first use and
// removed with everything in it when the process exits normally.
const ScopedTempDir& ProcessTempDir();

// Removes `path` and everything in it when the process exits normally. For folders kept for the
// life of a process whose owner is never destroyed (another thread may still use it at exit).
void RemoveAtExit(const std::string& path);

// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// A whole file as bytes (empty when it cannot be read), and bytes written as a whole file.
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size);
