// The handler's messages to the parent movie, each a wired action run on it: the changed message
// (or action 77 through the parent's controller callback), the status message and the restart at a
// time.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/movies/movie_import.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr OSType kActionAtom = FourCC("actn");
constexpr OSType kWhichAtom = FourCC("whic");
constexpr OSType kParameterAtom = FourCC("parm");

struct Parameter {
    const void* bytes;
    SInt32 size;
};

// One action with its parameters (parameter N at index N), run on the parent. A container that
// cannot be built drops the message.
void RunOnParent(G* g, SInt32 code, std::initializer_list<Parameter> parameters) {
    if (!g->parentMovie) return;
    VYAtomContainer actions = nullptr;
    if (VYNewAtomContainer(&actions) != kErrNone) return;
    VYAtom action = 0;
    UInt8 which[4];
    StoreBE32(which, static_cast<UInt32>(code));
    bool ok = VYInsertChild(actions, kParentAtomIsContainer, kActionAtom, 1, 0, 0, nullptr, &action) == kErrNone &&
              VYInsertChild(actions, action, kWhichAtom, 1, 0, sizeof which, which, nullptr) == kErrNone;
    SInt16 index = 1;
    for (const Parameter& p : parameters) {
        if (!ok) break;
        ok = VYInsertChild(actions, action, kParameterAtom, 0, index++, p.size, p.bytes, nullptr) == kErrNone;
    }
    if (ok) MovieExecuteWiredActions(g->parentMovie, 0, actions);
    VYDisposeAtomContainer(actions);
}

}  // namespace

void SendStatus(G* g, ConstStringPtr text, SInt32 code) {
    char bytes[256] = {};
    const size_t length = text ? text[0] : 0;
    if (length) std::memcpy(bytes, text + 1, length);
    UInt8 codeBytes[4];
    StoreBE32(codeBytes, static_cast<UInt32>(code));
    RunOnParent(g, kWiredActionStatusMessage,
                {{bytes, static_cast<SInt32>(length + 1)}, {codeBytes, static_cast<SInt32>(sizeof codeBytes)}});
}

void RunWiredActionOnParent(G* g, SInt32 code, const void* parameter, SInt32 size) {
    if (parameter)
        RunOnParent(g, code, {{parameter, size}});
    else
        RunOnParent(g, code, {});
}

void SendChanged(G* g) {
    if (g->doMCActionProc) {
        Boolean handled = false;
        reinterpret_cast<MCDoActionsProcPtr>(g->doMCActionProc)(g->doMCActionRefCon, kMCActionMovieChanged, nullptr,
                                                                &handled);
        return;
    }
    RunOnParent(g, kWiredActionMovieChanged, {});
}

void SendRestartAtTime(G* g, TimeValue time, Fixed rate) {
    UInt8 timeBytes[4], rateBytes[4];
    StoreBE32(timeBytes, static_cast<UInt32>(time));
    StoreBE32(rateBytes, static_cast<UInt32>(rate));
    RunOnParent(g, kWiredActionRestartAtTime, {{timeBytes, 4}, {rateBytes, 4}});
}

}  // namespace moviemedia
