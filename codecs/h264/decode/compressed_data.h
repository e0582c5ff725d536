// The NAL-unit table of one compressed sample: where each unit begins (its NAL header
// byte) and how long it is, filled by the locators, plus the fields the picture pipeline's
// walks over the table keep. The table and the sample bytes are the caller's.
#pragma once

#include <cstdint>

namespace h264 {

struct CompressedData {
    uint8_t* data;  // the sample (not owned)
    int32_t dataSize;
    int32_t characterisedCount;
    int32_t fieldPicture;
    int32_t isReference;
    int32_t sliceType;
    int32_t nalCount;
    int32_t nalCapacity;
    uint32_t* nalSizes;
    uint8_t** nalPointers;
    int32_t walkForm;
    int32_t firstFieldNalCount;
    int32_t checkWord;
};

// The number of units every caller sizes the table for.
inline constexpr int kNALUTableCapacity = 400;

void CompressedDataNew(CompressedData* table);
// Makes both arrays hold n entries (their contents are not kept). 0 or kErrMemFull.
int CompressedDataResize(CompressedData* table, int n);
void CompressedDataDispose(CompressedData* table);

}  // namespace h264
