// One sample that may hold both field pictures of a frame, split at the first NAL unit of its second
// field so that the two fields are pushed as two pictures. The examination runs on the instance's
// look-ahead parameter sets, never on the live ones.
#pragma once

#include <cstdint>

namespace h264 {

struct InstanceDecoStruct;

struct FrameOrFieldPair {
    int32_t partCount = 0;  // parts held in owned copies (AddPicture)
    uint8_t* partData[2] = {nullptr, nullptr};
    int32_t partSize[2] = {0, 0};
    int32_t partCapacity[2] = {0, 0};
    int32_t nalLayout = 0;
    uint32_t ppsSum[2] = {0, 0};
    int32_t sizesSet = 0;
    int32_t isField = 0;
    int32_t isI = 0, isP = 0, isB = 0;
    int32_t isReference = 0;
    int32_t ownsCopies = 0;
    int32_t nalCount = 0;
    int32_t simplePair = 0;

    FrameOrFieldPair() = default;
    ~FrameOrFieldPair();
    FrameOrFieldPair(const FrameOrFieldPair&) = delete;
    FrameOrFieldPair& operator=(const FrameOrFieldPair&) = delete;

    // Copies a start-code sample into the next part: 1 when its first slice is a field slice, else 0
    // (also when the copy cannot be made or the sample does not parse).
    int AddPicture(const uint8_t* data, int32_t size, InstanceDecoStruct* instance);
};

// Examines part 0 (partData[0], partSize[0], nalLayout) and splits it at the second field. -1 for an
// empty part or another layout; the locator's and the walk's failures unchanged (sizesSet stays 0).
int SetFrameOrFieldPairDataAndSizes(FrameOrFieldPair* pair, InstanceDecoStruct* instance);
// The answer of AddPicture for a part already copied.
int JVTLibDecodeAndDrawPictureDVD_isField(int32_t size, uint8_t* data, InstanceDecoStruct* instance,
                                          FrameOrFieldPair* pair);

}  // namespace h264
