// Small builders of 'stbl' bytes for tests, and a comparison of two in-memory sample tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/core/types.h"

using Bytes = std::vector<uint8_t>;

// Big-endian 32-bit words.
Bytes Words(std::initializer_list<uint32_t> words);
Bytes Cat(std::initializer_list<Bytes> parts);
// An atom of the given type (four characters) around a payload.
Bytes MakeAtom(const std::string& type, const Bytes& payload);
// A full atom: version/flags, then the words.
Bytes MakeFullAtom(const std::string& type, uint32_t versionFlags, std::initializer_list<uint32_t> words);
// A minimal stored sample description of the given format and data-reference index.
Bytes MakeDescription(const std::string& format, uint16_t dataRef = 1, size_t size = 16);

// Every 'stbl' in a movie file, as (offset, size) in the file, in track order.
struct StblLocation {
    uint64_t offset;
    uint64_t size;
};
std::vector<StblLocation> FindStblAtoms(const Bytes& file);
Bytes ReadMovieBytes(const std::string& path);

// Equal in every field a reader fills and in every table's entries.
::testing::AssertionResult SameSampleTable(Handle a, Handle b);
