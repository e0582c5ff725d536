// Stand-ins for the encoders the MPEG-4 exporter's presets name, registered for a test's life:
// an H.264 compressor ('imco'/'avc1') that takes ('h264', 'prof') and ('h264', 'usag') and hands
// out settings holding them, and an AAC sound compressor ('scom'/'mp4a') that records every info
// selector it is given ('m4PS', 'cprt', 'cpct', 'cvbr', 'rcok', 'evaw', 'spva') and answers 'cmfa',
// 'wave' and 'cort'.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"

namespace mp4test {

// One accepted set call. AACEntry fills aac or word according to the selector. A selector it does
// not decode leaves both zero, so such an entry shows only that the call was made.
struct InfoCall {
    OSType selector;
    SpitMP4AACParameters aac;  // 'm4PS'
    UInt32 word;               // 'cprt', 'cort' rate; 'cpct' channels; 'cvbr'/'rcok' value
};

// The state both entry points share. They take the lock to append to calls and to read or write
// the H.264 fields. AACEntry reads outputRate without it, so set the rate before a compressor is
// in use.
struct Recorder {
    std::mutex lock;
    std::vector<InfoCall> calls;
    UInt32 avcProfile = 0;
    SInt32 avcUsage = -1;
    // 16.16 fixed point: 44100 << 16 is 0xAC440000, past the largest signed 32-bit value, hence
    // the unsigned literal.
    UnsignedFixed outputRate = 44100u << 16;
    // Empties the call list only. The H.264 fields and outputRate keep their values from one test
    // to the next in the same process.
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        calls.clear();
    }
    // Returns a copy made under the lock, so a test can walk it while an encoder still appends.
    std::vector<InfoCall> Calls() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
};
inline Recorder gRecorder;

// The 'wave' atom list the AAC stand-in hands out: an 'frma' and an end atom.
inline Handle WaveAtoms() {
    // Two atoms, 20 bytes: size 12, type and one word of data, then an end atom of size 8 and type
    // 0.
    UInt8 bytes[20];
    StoreBE32(bytes, 12);
    StoreBE32(bytes + 4, FourCC("frma"));
    StoreBE32(bytes + 8, FourCC("mp4a"));
    StoreBE32(bytes + 12, 8);
    StoreBE32(bytes + 16, 0);
    Handle h = NewHandle(sizeof bytes);
    if (h) std::memcpy(*h, bytes, sizeof bytes);
    return h;
}

// Serves get (0x103) and set (0x104) calls, with the selector in params[1] and the data pointer in
// params[2]. Gets answer from fixed values; sets are recorded in gRecorder.
inline VYStatus AACEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case -1:
        case -2:
            return kErrNone;
        case 0x103:
        case 0x104:
            break;
        default:
            return kErrBadComponentSelector;
    }
    const OSType selector = static_cast<OSType>(p->params[1]);
    void* info = reinterpret_cast<void*>(p->params[2]);
    InfoCall call{selector, {}, 0};
    if (p->what == 0x103) {
        switch (selector) {
            case kSoundInfoCompressionInfo: {
                auto* ci = static_cast<CompressionInfo*>(info);
                // The caller's recordSize bounds the clearing when it is between 1 and the full
                // size; otherwise the full size is used. It must be read before the memset wipes
                // it, and is stored again after.
                const SInt32 size = ci->recordSize > 0 && ci->recordSize <= SInt32(sizeof(CompressionInfo))
                                        ? ci->recordSize
                                        : SInt32(sizeof(CompressionInfo));
                std::memset(ci, 0, static_cast<size_t>(size));
                ci->recordSize = size;
                ci->format = FourCC("mp4a");
                ci->samplesPerPacket = 1024;
                break;
            }
            case kSoundInfoDecompressionParams:
                *static_cast<Handle*>(info) = WaveAtoms();
                break;
            case kSoundInfoOutputRate:
                *static_cast<UnsignedFixed*>(info) = gRecorder.outputRate;
                break;
            default:
                return kErrSIUnsupportedInfo;
        }
        // Get calls return here and leave no entry in the recorder.
        return kErrNone;
    }
    switch (selector) {
        case kSpitMP4AACParametersSelector:
            std::memcpy(&call.aac, info, sizeof call.aac);
            break;
        case kSoundInfoSampleRate:
            call.word = *static_cast<const UnsignedFixed*>(info);
            break;
        case kSoundInfoChannelCount:
            // The count is a 16-bit value; a wider read would take in bytes beside it.
            call.word = static_cast<UInt32>(*static_cast<const SInt16*>(info));
            break;
        case FourCC("cvbr"):
        case FourCC("rcok"):
            // Only whether the pointer is null is recorded, as 1 or 0; it is not dereferenced.
            call.word = info != nullptr;
            break;
        case FourCC("spva"):
            // The property record holds a pointer to its value, so the word is two steps away from
            // info.
            call.word = *static_cast<const UInt32*>(static_cast<const SpitMP4EncoderProperty*>(info)->value);
            break;
        // An unknown set selector still succeeds and is recorded, whereas an unknown get selector
        // is refused.
        default:
            break;
    }
    std::lock_guard<std::mutex> g(gRecorder.lock);
    gRecorder.calls.push_back(call);
    return kErrNone;
}

inline VYStatus AVCEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case -1:
        case -2:
            return kErrNone;
        case -13: {
            const OSType propClass = static_cast<OSType>(p->params[0]);
            const OSType propID = static_cast<OSType>(p->params[1]);
            // params[2] is not consulted: exactly four bytes are copied from value, so it must
            // point to at least that many.
            const void* value = reinterpret_cast<const void*>(p->params[3]);
            if (propClass != FourCC("h264") || !value) return kErrPropertyNotSupported;
            std::lock_guard<std::mutex> g(gRecorder.lock);
            if (propID == FourCC("prof"))
                std::memcpy(&gRecorder.avcProfile, value, 4);
            else if (propID == FourCC("usag"))
                std::memcpy(&gRecorder.avcUsage, value, 4);
            else
                return kErrPropertyNotSupported;
            return kErrNone;
        }
        case 0x0C: {  // ImageCodecGetSettings: 'prof' and 'usag' as two big-endian words
            Handle settings = reinterpret_cast<Handle>(p->params[0]);
            if (!settings) return kErrParam;
            SetHandleSize(settings, 8);
            std::lock_guard<std::mutex> g(gRecorder.lock);
            // The handle is dereferenced after the resize, since resizing may move its block. With
            // profile 77 and the initial usage of -1 the bytes are 00 00 00 4D FF FF FF FF.
            StoreBE32(reinterpret_cast<UInt8*>(*settings), gRecorder.avcProfile);
            StoreBE32(reinterpret_cast<UInt8*>(*settings) + 4, static_cast<UInt32>(gRecorder.avcUsage));
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// Registers both for the object's life.
class TestEncoders {
  public:
    TestEncoders() {
        ComponentRegistration aac{};
        aac.description = {kSoundCompressorComponentType, FourCC("mp4a"), FourCC("test"), 0, 0};
        aac.entry = AACEntry;
        aac.name = "Test AAC";
        aac.version = 0x00010000;
        aac_ = RegisterComponentWithEntry(aac);
        ComponentRegistration avc{};
        avc.description = {FourCC("imco"), FourCC("avc1"), FourCC("test"), 0, 0};
        avc.entry = AVCEntry;
        avc.name = "Test H.264";
        avc.version = 0x00010000;
        avc_ = RegisterComponentWithEntry(avc);
        // Calls recorded under an earlier object are dropped, so a test sees its own.
        gRecorder.Clear();
    }
    ~TestEncoders() {
        UnregisterComponent(aac_);
        UnregisterComponent(avc_);
    }
    // A copy would unregister the same two components a second time.
    TestEncoders(const TestEncoders&) = delete;
    TestEncoders& operator=(const TestEncoders&) = delete;

  private:
    Component aac_ = nullptr;
    Component avc_ = nullptr;
};

}  // namespace mp4test
