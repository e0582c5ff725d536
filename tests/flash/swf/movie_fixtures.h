// The loader's and timeline's fixtures: the movies of tests/data/flash/swf with what movies.txt
// says of them (yaswfp's header fields; ShowFrame ends and DoAction blocks by frame from a tag walk
// checked against yaswfp), and a small builder of movies in memory for the hostile cases.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace flash::testing {

inline std::vector<uint8_t> ReadMovieFile(const std::string& name) {
    std::ifstream f(std::string(VISTREL_TEST_DATA "/flash/swf/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct DoActionBlock {
    int frame;
    int32_t start;
    int32_t end;
    std::string first;
};

struct MovieTruth {
    std::string name;
    uint32_t length = 0;
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t rate = 0;  // 8.8
    int32_t count = 0;
    std::vector<int32_t> showFrameEnds;  // by frame
    std::vector<DoActionBlock> blocks;
    std::map<int, std::string> labels;

    std::vector<DoActionBlock> BlocksOf(int frame) const {
        std::vector<DoActionBlock> out;
        for (const DoActionBlock& b : blocks) {
            if (b.frame == frame) out.push_back(b);
        }
        return out;
    }
    // Frames loaded once `present` bytes are there: the last frame whose ShowFrame is complete.
    int32_t FramesLoadedAt(long present) const {
        if (present >= static_cast<long>(length)) return 16000;
        int32_t n = -1;
        for (int32_t end : showFrameEnds) {
            if (end <= present) ++n;
        }
        return n;
    }
};

inline std::vector<MovieTruth> ReadMovieTruths() {
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/movies.txt");
    std::vector<MovieTruth> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "movie") {
            out.emplace_back();
            s >> out.back().name;
            continue;
        }
        if (out.empty()) continue;
        MovieTruth& m = out.back();
        if (word == "header") {
            s >> m.length >> m.xmin >> m.xmax >> m.ymin >> m.ymax >> m.rate >> m.count;
        } else if (word == "showframe") {
            int f;
            int32_t end;
            s >> f >> end;
            m.showFrameEnds.push_back(end);
        } else if (word == "doaction") {
            DoActionBlock b;
            s >> b.frame >> b.start >> b.end >> b.first;
            m.blocks.push_back(b);
        } else if (word == "label") {
            int f;
            std::string name;
            s >> f;
            std::getline(s >> std::ws, name);
            m.labels[f] = name;
        }
    }
    return out;
}

inline const MovieTruth& TruthOf(const std::vector<MovieTruth>& all, const std::string& name) {
    for (const MovieTruth& m : all) {
        if (m.name == name) return m;
    }
    static MovieTruth none;
    return none;
}

// A movie in memory: header (FWS, version 6, the given frame in 16-bit fields, 12 fps), then the
// tags as written, then the length patched.
class MovieBytes {
public:
    explicit MovieBytes(uint16_t frames = 1) {
        bytes_ = {'F', 'W', 'S', 6, 0, 0, 0, 0};
        // A rectangle of 15-bit fields: 0..11000 x 0..8000.
        const int nbits = 15;
        const int32_t v[4] = {0, 11000, 0, 8000};
        uint64_t acc = nbits;
        int have = 5;
        std::vector<uint8_t> r;
        for (int32_t x : v) {
            acc = acc << nbits | (static_cast<uint32_t>(x) & ((1u << nbits) - 1));
            have += nbits;
            while (have >= 8) {
                r.push_back(static_cast<uint8_t>(acc >> (have - 8)));
                have -= 8;
            }
        }
        if (have) r.push_back(static_cast<uint8_t>(acc << (8 - have)));
        bytes_.insert(bytes_.end(), r.begin(), r.end());
        bytes_.push_back(0);
        bytes_.push_back(12);
        bytes_.push_back(static_cast<uint8_t>(frames));
        bytes_.push_back(static_cast<uint8_t>(frames >> 8));
    }
    // Offset of the tag's data.
    int32_t Tag(int code, const std::vector<uint8_t>& body, bool longForm = false) {
        if (longForm || body.size() >= 63) {
            Put16(static_cast<uint16_t>(code << 6 | 63));
            Put32(static_cast<uint32_t>(body.size()));
        } else {
            Put16(static_cast<uint16_t>(code << 6 | body.size()));
        }
        const int32_t at = static_cast<int32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return at;
    }
    int32_t Show() { return Tag(1, {}); }
    int32_t End() { return Tag(0, {}); }
    // Raw bytes (a header whose length does not match, say).
    void Raw(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b = bytes_;
        const uint32_t n = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(n >> (8 * i));
        return b;
    }
    size_t size() const { return bytes_.size(); }

private:
    void Put16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> Text(const std::string& s, bool terminated = true) {
    std::vector<uint8_t> b(s.begin(), s.end());
    if (terminated) b.push_back(0);
    return b;
}

}  // namespace flash::testing
