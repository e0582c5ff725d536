// The sound fixtures of tests/data/sound/: a movie file's first sound description (as
// the file stores it) and the reference tools' report beside it (stream fields, packet
// positions, the f32le decode's frame count and MD5).
#pragma once

#include <string>
#include <vector>

#include "host/core/types.h"
#include "tests/support/json_lite.h"

struct SoundFixture {
    std::string name;           // "aac_51.mp4"
    std::vector<uint8_t> file;  // the whole movie
    std::vector<uint8_t> description;
    JsonValue report;

    struct Packet {
        size_t offset;
        size_t size;
    };
    std::vector<Packet> Packets() const;
    // A new handle with the description's bytes.
    Handle NewDescriptionHandle() const;
};

std::string SoundFixturePath(const std::string& name);
// Loads the file and its report ("aac_51.mp4" -> "aac_51_mp4.json"); throws when either
// is missing or the file has no sound description.
SoundFixture LoadSoundFixture(const std::string& name);
// Every movie fixture of the folder, by name.
std::vector<std::string> SoundFixtureNames();
