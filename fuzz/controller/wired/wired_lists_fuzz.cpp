// libFuzzer target for the list actions and the list data exchange: hostile paths, names, XML
// and replies through the list actions of a standard controller over the movie's own list.
//
// Input: byte 0 picks the action (0x3400 + byte % 11), byte 1 is the integer parameter (index,
// placement or flags), then the first text up to a line feed (a path, a URL tail or XML) and the
// second text (a name, a value or XML). Loads (0x3405) read the second text through a "data:" URL;
// exchanges queue a source that the idle then tasks; every 64th input clears the list.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/lists-corpus && cp fuzz/corpus/wired_lists/* /tmp/lists-corpus/
//     build/asan/fuzz/wired_lists_fuzz -max_total_time=60 -max_len=4096 /tmp/lists-corpus
// (fuzz/corpus/wired_lists/ holds the seeds, made by fuzz/make_wired_lists_corpus.py.)
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "controller/wired/lists/wired_lists.h"
#include "host/atoms/xml_list.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

struct World {
    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    StdPlayerInstance* r = nullptr;
    int runs = 0;
    World() {
        if (VistrelInitialize() != kErrNone) std::abort();
        movie = NewMovie(0);
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        if (!t || !NewTrackMedia(t, FourCC("vide"), 600, nullptr, 0)) std::abort();
        mc = OpenDefaultComponent(kMovieControllerComponentType, kStandardMovieControllerSubType);
        if (!mc || MCSetMovie(mc, movie, nullptr, Point{0, 0}) != kErrNone) std::abort();
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
};

std::string Base64(const std::string& s) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        const uint32_t v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
        for (int j = 3; j >= 0; --j) out.push_back(k[(v >> (6 * j)) & 63]);
    }
    if (i < s.size()) {
        uint32_t v = uint8_t(s[i]) << 16;
        if (i + 1 < s.size()) v |= uint8_t(s[i + 1]) << 8;
        out.push_back(k[(v >> 18) & 63]);
        out.push_back(k[(v >> 12) & 63]);
        out.push_back(i + 1 < s.size() ? k[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Appends a leaf atom under parent.
void Leaf(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const std::string& data) {
    VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.data(), nullptr);
}
std::string BE32(uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) return 0;
    const SInt32 code = 0x3400 + data[0] % 11;
    const SInt32 number = static_cast<int8_t>(data[1]);
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t cut = rest.find('\n');
    const std::string first = rest.substr(0, cut);
    const std::string second = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c) != kErrNone) return 0;
    VYAtom action = 0;
    VYInsertChild(c, kParentAtomIsContainer, FourCC("actn"), 1, 0, 0, nullptr, &action);
    Leaf(c, action, FourCC("whic"), 1, BE32(static_cast<uint32_t>(code)));
    switch (code) {
        case 0x3400: case 0x3408: case 0x3401: case 0x3409:
            Leaf(c, action, FourCC("parm"), 1, first);
            Leaf(c, action, FourCC("parm"), 2, BE32(static_cast<uint32_t>(number)));
            Leaf(c, action, FourCC("parm"), 3, code == 0x3400 || code == 0x3408 ? second : BE32(uint8_t(data[1]) >> 4));
            break;
        case 0x3403: case 0x3404:
            Leaf(c, action, FourCC("parm"), 1, second);
            Leaf(c, action, FourCC("parm"), 2, first);
            Leaf(c, action, FourCC("parm"), 3, BE32(static_cast<uint32_t>(number)));
            break;
        case 0x3405:
            Leaf(c, action, FourCC("parm"), 1, "data:text/xml;base64," + Base64(second));
            Leaf(c, action, FourCC("parm"), 2, first);
            break;
        case 0x3406: case 0x3407: {
            Leaf(c, action, FourCC("parm"), 1, "data:text/xml;base64," + Base64(second));
            Leaf(c, action, FourCC("parm"), 2, code == 0x3406 ? first : std::string("a=") + first);
            Leaf(c, action, FourCC("parm"), 3, BE32(static_cast<uint32_t>(number) & 0xF));
            Leaf(c, action, FourCC("parm"), 4, first);
            VYAtom targ = 0;
            VYInsertChild(c, action, FourCC("targ"), 1, 0, 0, nullptr, &targ);
            if (number & 0x40) Leaf(c, targ, FourCC("evpa"), 1, "");
            break;
        }
        default:
            Leaf(c, action, FourCC("parm"), 1, first);
            Leaf(c, action, FourCC("parm"), 2, second);
            Leaf(c, action, FourCC("parm"), 3, second);
            break;
    }
    executeOneAction(world.r, c, action);
    VYDisposeAtomContainer(c);
    for (int i = 0; i < 4 && world.r->dataSources; ++i) WiredListsIdle(world.r);
    if (++world.runs % 64 == 0) {
        // The movie's list is emptied now and then, so that it does not grow without end.
        VYListElementRef root = nullptr;
        if (VYListElementRefNew(GetMovieVYList(world.movie), &root, 0) == kErrNone) {
            VYListDeleteSublist(root, 1, 0xFFFFFFFF);
            VYListElementRefDispose(root);
        }
    }
    return 0;
}
