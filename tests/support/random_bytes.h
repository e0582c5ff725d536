// Reproducible file contents for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
// Writes bytes to a new file, replacing an old one; false on failure.
bool WriteByteFile(const std::string& path, const std::vector<uint8_t>& bytes);
