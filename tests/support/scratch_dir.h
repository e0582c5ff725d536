// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes `bytes` to a new file (replacing an old one); false on failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reproducible pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
