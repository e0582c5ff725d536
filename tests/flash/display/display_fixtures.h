// What the display list's tests share: display.swf loaded into a headless player that has a
// display list as its display (or the recording display, for the comparisons), and the display
// tree printed as the recording display prints it.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "flash/display/display_list.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash::testing {

inline std::vector<uint8_t> ReadDisplayFile(const std::string& name) {
    std::ifstream f(std::string(VISTREL_TEST_DATA "/flash/display/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A movie on the headless player with a display list.
struct Stage {
    explicit Stage(std::vector<uint8_t> b) : display(&player), bytes(std::move(b)) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    SObject* Root() { return movie->rootObject; }
    SObject* At(int depth) { return SPlayer::ChildAt(Root(), depth); }
    HeadlessPlayer player;
    DisplayList display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

// The same movie with the recording display.
struct RecordedStage {
    explicit RecordedStage(std::vector<uint8_t> b) : display(&player), bytes(std::move(b)) {
        movie = player.Level0();
        movie->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
    }
    HeadlessPlayer player;
    RecordingDisplay display;
    std::vector<uint8_t> bytes;
    ScriptPlayer* movie = nullptr;
};

// Items a pool has handed out and not had back.
inline int64_t ItemsInUse(const ChunkAllocBase& pool) {
    int64_t n = 0;
    for (const ChunkBlock* c = pool.firstChunk; c; c = c->next) n += c->inUse;
    return n;
}

inline std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

}  // namespace flash::testing
