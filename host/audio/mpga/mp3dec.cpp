/*
 * Puts a C-style call interface over CMpgaDecoder, with handles that are looked up instead of
 * dereferenced. mp3decOpen builds an instance and files it in a registry under a fresh number; the
 * other calls turn that number back into the instance and forward to its decoder, until
 * mp3decClose removes the entry and frees it. The registry and the token counter are the state
 * shared between threads, both guarded by one mutex. The usual order is open, then fill and decode
 * in turn, then mark the input's end and decode until the input is used up.
 */
#include "host/audio/mpga/mp3dec.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "host/audio/mpga/mpga_decoder.h"
#include "host/core/status.h"

// The decoder keeps a pointer into `input`, so both live and die in one heap block that must not
// be copied or moved.
struct Mp3decInstance {
    unsigned char input[kMp3decInputBufferSize];
    CMpgaDecoder decoder{input, kMp3decInputBufferSize, 0, 0, 0};
};

namespace {

// A handle is a token, never an address: tokens are not used twice, so a closed handle stays
// refused whatever is opened after it. A call looks its token up before it uses the decoder;
// the lock is held only for the lookup (a decoder is one thread's).
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_map<uintptr_t, Mp3decInstance*>& Registry() {
    // Allocated once and never destroyed, so a call made while the process exits still finds a
    // valid map.
    static auto* live = new std::unordered_map<uintptr_t, Mp3decInstance*>;
    return *live;
}
uintptr_t gLastToken = 0x3D000000;  // under RegistryLock

uintptr_t TokenOf(MP3DEC_HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

Mp3decInstance* Checked(MP3DEC_HANDLE handle) {
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> hold(RegistryLock());
    const auto it = Registry().find(TokenOf(handle));
    return it == Registry().end() ? nullptr : it->second;
}

}  // namespace

VYStatus mp3decOpen(MP3DEC_HANDLE* out, int rateShift, int eightBit, int mono) {
    if (!out) return kMp3decErrNullArgument;
    *out = nullptr;
    if (rateShift || eightBit || mono) return kMpgaErrNotReady;
    auto* instance = new (std::nothrow) Mp3decInstance;
    if (!instance) return kMp3decErrOutOfMemory;
    // Asking here makes the library handle now, so a setup failure shows at open and not at the
    // first decode.
    if (!instance->decoder.IsReady()) {
        delete instance;
        return kMp3decErrOutOfMemory;
    }
    uintptr_t token = 0;
    try {
        std::lock_guard<std::mutex> hold(RegistryLock());
        // The first token is 0x3D000010, the next 0x3D000020. A token is used up even if the
        // insertion then fails.
        token = gLastToken += 16;
        Registry().emplace(token, instance);
    } catch (const std::bad_alloc&) {
        delete instance;
        return kMp3decErrOutOfMemory;
    }
    *out = reinterpret_cast<MP3DEC_HANDLE>(token);
    return kErrNone;
}

VYStatus mp3decReset(MP3DEC_HANDLE handle) {
    Mp3decInstance* d = Checked(handle);
    if (!d) return kMp3decErrInvalidHandle;
    d->decoder.Reset();
    return kErrNone;
}

VYStatus mp3decGetInputFree(MP3DEC_HANDLE handle, int* free) {
    Mp3decInstance* d = Checked(handle);
    if (!d) return kMp3decErrInvalidHandle;
    if (!free) return kMp3decErrNullArgument;
    *free = d->decoder.GetInputFree();
    return kErrNone;
}

// May take less than `count`: with 8000 bytes unread, an offer of 500 takes 192, and the caller
// must offer the rest again after decoding.
VYStatus mp3decFill(MP3DEC_HANDLE handle, const unsigned char* bytes, int count, int* taken) {
    Mp3decInstance* d = Checked(handle);
    if (!d) return kMp3decErrInvalidHandle;
    if (!taken || count < 0 || (count > 0 && !bytes)) return kMp3decErrNullArgument;
    *taken = d->decoder.Fill(bytes, count);
    return kErrNone;
}

VYStatus mp3decSetInputEof(MP3DEC_HANDLE handle) {
    Mp3decInstance* d = Checked(handle);
    if (!d) return kMp3decErrInvalidHandle;
    d->decoder.SetInputEof();
    return kErrNone;
}

// The decoder zeroes `*produced` before anything else, so past these checks it is valid with every
// status.
VYStatus mp3decDecode(MP3DEC_HANDLE handle, unsigned char* out, int outSize, int* produced) {
    Mp3decInstance* d = Checked(handle);
    if (!d) return kMp3decErrInvalidHandle;
    if (!produced || !out) return kMp3decErrNullArgument;
    return d->decoder.DecodeFrame(out, outSize, produced);
}

VYStatus mp3decClose(MP3DEC_HANDLE handle) {
    Mp3decInstance* d = nullptr;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        const auto it = Registry().find(TokenOf(handle));
        // Leaving the entry out of the map before the delete makes a second close of the same
        // handle fail here and not free twice.
        if (!handle || it == Registry().end()) return kMp3decErrInvalidHandle;
        d = it->second;
        Registry().erase(it);
    }
    delete d;
    return kErrNone;
}
