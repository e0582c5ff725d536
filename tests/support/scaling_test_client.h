// A client of the scaling codec for its tests and benchmark, in place of the YUV transfer codecs: a
// decompressor ('imdc', manufacturer 'vyts', subtype 'tscl', and a second one of subtype 'j420') that
// opens the scaling codec as its base, makes itself its target, and answers the two client calls.
//
// Its frames are planar: luma (width x height bytes), then Cb and Cr (width / 2 x height each), so the
// description's data size is 2 x width x height. Its default kernel is ScalingPairsKernel.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

inline constexpr OSType kScalingTestClientSubType = FourCC("tscl");
inline constexpr OSType kScalingTestClientJ420SubType = FourCC("j420");

// Writes into each 32-bit destination pixel of its pass: the luma of the pixel's first and second source
// rows at its first source column (the test frames hold a row's number in its luma), then the first and
// second source columns of the pixel. A row takes column table A on even destination rows, B on odd ones.
void ScalingPairsKernel(ScalingBlitRecord* record);
// Does nothing (the codec's own cost per frame).
void ScalingIdleKernel(ScalingBlitRecord* record);

// What the next client opened answers.
struct ScalingTestClientSettings {
    ScalingBlitterProcPtr kernel = ScalingPairsKernel;
    uint8_t columnStep = 1;
    uint8_t precisionShift = 0;
    uint8_t videoRange = 1;
    uint8_t chromaStays = 0;
    VYStatus yuvPtrsStatus = 0;  // what the client answers to the planes procedure's request
};
void SetScalingTestClient(const ScalingTestClientSettings& settings);

// What the clients were asked and what their kernels were handed (the records as given).
struct ScalingTestClientLog {
    std::mutex lock;
    std::vector<OSType> formats;
    std::vector<ScalingBlitterRequest> requests;
    std::vector<ScalingBlitRecord> passes;
    void Clear();
};
ScalingTestClientLog& ScalingTestLog();

// The registered clients (registered once per process, with the bundle initialised).
Component ScalingTestClientComponent(OSType subType = kScalingTestClientSubType);
// The scaling codec instance a client opened.
ComponentInstance ScalingTestClientScaler(ComponentInstance client);

}  // namespace vistrel::test
