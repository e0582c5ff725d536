// The H.264 compressor ('imco'/'avc1'): a thin front end over the encoder library. A compression
// session drives it frame by frame (the 0x500 calls): B pictures and the library's look-ahead as the
// session's options and the settings allow, each access unit handed back in coding order with the
// display number of its picture. Each compression
// sequence (PreCompress, then one BandCompress a frame) runs one encoder without B pictures or
// look-ahead, so that every frame handed in comes back as its own access unit (an IDR picture for the
// first frame, for a key frame the caller asks for, and whenever the library decides one), in 4-byte
// length layout, with the 'avcC' configuration record in the description.
//
// Settings are an atom container with the encoder's option text ('opts', at most 4 KiB, split on white
// space), the profile ('prof') and the usage scenario ('usag'); the profile and usage are also
// component properties of the classes 'h264' and 'avc1', 4 bytes each.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

namespace h264 {
struct JVTLibCompGlobalsStruct;
struct JVTLibCompParams;
}  // namespace h264

inline constexpr OSType kAVCCompressorSubType = FourCC("avc1");
inline constexpr UInt32 kAVCCompressorVersion = 0x00010001;
inline constexpr SInt16 kAVCCompressorInfoID = -18061;
inline constexpr OSType kAVCSettingOptions = FourCC("opts");
inline constexpr OSType kAVCSettingProfile = FourCC("prof");
inline constexpr OSType kAVCSettingUsage = FourCC("usag");
inline constexpr size_t kAVCMostOptionBytes = 4096;

// What a compression session's options ask of the encoder (the sequence path has none of them).
struct AVCSessionValues {
    int32_t averageDataRate = 0;     // 'aver', bytes a second (0: none)
    int32_t maxKeyFrameInterval = 0;  // 'kyfr' (0: the first frame and those asked for)
    bool temporal = true;            // off: every frame an IDR picture
    bool reordering = false;         // off: no B pictures
    Fixed frameRate = 0;             // 'fran' (0: not said)
    std::vector<std::pair<int32_t, float>> dataRateLimits;  // 'hard': bytes in seconds
    int64_t frameCount = 0;          // 'frco' (0: not said)
    // The session keeps multi-pass storage: with a frame count and a rate the encoder codes in passes,
    // each coded picture kept there.
    bool multiPass = false;
    ICMMultiPassStorageRef storage = nullptr;  // the session's (not retained here)
    bool alpha = false;  // 'deep' 32: 32-bit ARGB sources whose alpha is coded as auxiliary pictures
};

// The passes a multipass encode plans at most before its output pass.
inline constexpr int8_t kAVCMultipassPasses = 4;
// The indices of a coded picture's two records in the multi-pass storage, whose time stamp is the
// picture's display index: its FrameMetaData and its access unit.
inline constexpr BKIndex kAVCStoredRecord = 0;
inline constexpr BKIndex kAVCStoredUnits = 1;

struct AVCCompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;  // never filled: the compressor has no delegate
    ComponentInstance target = nullptr;
    // The library takes one caller at a time; the sequence's thread and the client's both reach here.
    std::mutex lock;
    std::string options;   // the option text of the settings
    int32_t profile = 0;   // 0: the library's choice, else a profile_idc asked for
    int32_t usage = -1;    // -1: none, else the usage scenario 1..7
    h264::JVTLibCompGlobalsStruct* encoder = nullptr;  // the running sequence's
    int32_t width = 0, height = 0;                     // the sequence's picture
    uint8_t* picture = nullptr;                        // the '2vuy' copy of a 32-bit source
    int32_t pictureRowBytes = 0;
    uint8_t* coded = nullptr;  // one access unit at its largest
    uint32_t codedCapacity = 0;
    uint32_t frameNumber = 0;
    // A compression session's run (null session: a sequence or none).
    ICMCompressionSessionRef session = nullptr;
    bool flushed = false;                 // the encoder has given everything; a new frame starts it again
    h264::JVTLibCompParams* params = nullptr;  // the run's parameters, to start the encoder again
    uint32_t frameCount = 0;
    VYTimeScale timeScale = 0;
    bool allKeys = false;  // the session allows no temporal compression
    bool passes = false;   // the encoder has a multipass controller
    int32_t passType = 0;  // the controller's pass (the library's pass types)
    std::deque<int64_t> given;  // display numbers given and not yet coded
    // The session's multi-pass storage (retained) while the encoder codes in passes: each picture a
    // pass codes is kept there by display index, its record (kAVCStoredRecord) and its units
    // (kAVCStoredUnits), for the later passes that keep it.
    ICMMultiPassStorageRef storage = nullptr;
    // Alpha coding: the second library handle, coding each source's alpha plane beside its colour.
    h264::JVTLibCompGlobalsStruct* alphaEncoder = nullptr;
    h264::JVTLibCompParams* alphaParams = nullptr;  // to start it again with the colour encoder
    uint8_t* alphaPlane = nullptr;                  // the source's alpha, one byte a pixel
    uint8_t* alphaCoded = nullptr;                  // the alpha picture's units at their largest
    uint32_t alphaCapacity = 0;
};

// The parameter record of a sequence (session null): the library's defaults, the caller's quality, the
// option text, then the profile and usage; no B pictures and no look-ahead. For a session, its options
// come before the text, and the library keeps its B pictures and look-ahead unless the options turn
// frame reordering off. kErrParam when the option text or an option is refused.
VYStatus AVCCompressorParams(const AVCCompressorGlobals& g, int32_t width, int32_t height, CodecQ quality,
                             h264::JVTLibCompParams* params, const AVCSessionValues* session = nullptr);

extern const ComponentRegistration kAVCCompressorRegistration;
VYStatus AVC_CComponentDispatch(ComponentParameters* params, void* storage);
