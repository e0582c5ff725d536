// The MP3 fixtures of tests/data/mp3/ (made by make_fixtures.sh there): a file's bytes and
// ffprobe's report beside it (NAME.probe.json: codec, rate, channels, packets as [position,
// size], the format's tags), and ffmpeg's 16-bit decode of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/json_lite.h"

struct Mp3Fixture {
    std::string name;
    std::string path;
    std::vector<uint8_t> bytes;
    JsonValue probe;  // null for a file without a report

    struct Packet {
        uint64_t offset;
        uint32_t size;
        bool operator==(const Packet&) const = default;
    };
    std::vector<Packet> Packets() const;
    std::string Tag(const std::string& key) const;  // empty when ffprobe reported none
    bool HasTag(const std::string& key) const;
};

std::string Mp3FixturePath(const std::string& name);
// Throws when the file is missing.
Mp3Fixture LoadMp3Fixture(const std::string& name);

// `ffmpeg -i path -f s16le -` as samples, interleaved; false when ffmpeg failed.
bool FfmpegDecodeS16(const std::string& path, std::vector<int16_t>* samples);
