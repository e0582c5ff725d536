#include "codecs/h264/component/field_pair.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/compressed_data.h"
#include "codecs/h264/decode/header_wrappers.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_decode.h"
#include "host/core/status.h"

namespace h264 {

namespace {

struct Table {
    CompressedData t;
    int status;
    Table(uint8_t* data, int32_t size) {
        CompressedDataNew(&t);
        status = CompressedDataResize(&t, kNALUTableCapacity);
        t.data = data;
        t.dataSize = size;
    }
    ~Table() { CompressedDataDispose(&t); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

int Prefix(int32_t layout) {
    return layout == kNALULayoutStartCodes ? 3
           : layout == kNALULayoutLength1  ? 1
           : layout == kNALULayoutLength2  ? 2
                                           : 4;
}

}  // namespace

FrameOrFieldPair::~FrameOrFieldPair() {
    if (!ownsCopies) return;
    for (uint8_t* p : partData)
        jvtDisposePTR(p);
}

int SetFrameOrFieldPairDataAndSizes(FrameOrFieldPair* pair, InstanceDecoStruct* instance) {
    if (pair == nullptr || instance == nullptr || instance->picture == nullptr) return kErrParam;
    if (pair->partSize[0] <= 0 || pair->partData[0] == nullptr) return kErrH264Invalid;
    const int32_t layout = pair->nalLayout;
    if (layout != kNALULayoutStartCodes && (layout < kNALULayoutLength1 || layout > kNALULayoutLength4))
        return kErrH264Invalid;
    Table table(pair->partData[0], pair->partSize[0]);
    if (table.status != 0) return table.status;
    CompressedData* t = &table.t;
    const PictureLevelDeco* p = instance->picture;
    const uint32_t maxUnit = ComputeMaxNumBytesInNALU(p->widthInMbs, p->frameHeightInMbs);
    int status = layout == kNALULayoutStartCodes
                     ? PositionRBSPsFromNALUs(t, 0)
                     : PositionRBSPsFromWrappedNALUs_NoStartCode(t, Prefix(layout), maxUnit, 0, 0, nullptr);
    if (status != 0) return status;
    pair->partData[1] = nullptr;
    pair->partSize[1] = 0;
    if (t->nalCount >= 1) {
        t->walkForm = 0;
        status = DehackCompressedDataAndParamSets(t, &instance->lookAheadParamSets, 0, 0);
        if (status != 0) return status;
        if (t->firstFieldNalCount != -1 && t->firstFieldNalCount < t->characterisedCount) {
            const int32_t k = t->firstFieldNalCount;
            const int32_t prefix = Prefix(layout);
            const ptrdiff_t offset = t->nalPointers[k] - pair->partData[0];
            if (offset >= prefix && offset <= pair->partSize[0]) {
                pair->partData[1] = pair->partData[0] + offset - prefix;
                pair->partSize[1] = pair->partSize[0] - static_cast<int32_t>(offset) + prefix;
                pair->partSize[0] = static_cast<int32_t>(offset) - prefix;
            }
        }
    }
    pair->sizesSet = 1;
    pair->isField = t->fieldPicture;
    const uint32_t kind = SliceKind(static_cast<uint32_t>(t->sliceType));
    pair->isI = kind == kSliceI;
    pair->isP = kind == kSliceP;
    pair->isB = kind == kSliceB;
    pair->isReference = t->isReference;
    pair->nalCount = t->nalCount;
    pair->simplePair = pair->isField && !pair->isI && t->checkWord != -1;
    return 0;
}

int JVTLibDecodeAndDrawPictureDVD_isField(int32_t size, uint8_t* data, InstanceDecoStruct* instance,
                                          FrameOrFieldPair* pair) {
    if (size <= 0 || data == nullptr || instance == nullptr) return 0;
    Table table(data, size);
    if (table.status != 0) return 0;
    CompressedData* t = &table.t;
    if (PositionRBSPsFromNALUs(t, 1) != 0 || t->nalCount <= 0) return 0;
    t->walkForm = -1;
    t->firstFieldNalCount = -1;
    DehackCompressedDataAndParamSets(t, &instance->lookAheadParamSets, 0, 0);
    const uint32_t sum = static_cast<uint32_t>(t->checkWord);
    if (pair->ppsSum[0] == 0)
        pair->ppsSum[0] = sum;
    else
        pair->ppsSum[1] = sum;
    if (t->nalCount <= 0) return 0;
    auto sh = std::make_unique<SliceHeader>();
    if (DecodeSliceHeader(t->nalPointers[0], t->nalSizes[0], &instance->lookAheadParamSets, sh.get(), 0,
                          false) != 0)
        return 0;
    return sh->field_pic_flag ? 1 : 0;
}

int FrameOrFieldPair::AddPicture(const uint8_t* data, int32_t size, InstanceDecoStruct* instance) {
    if (data == nullptr || size <= 0 || partCount >= 2 || size > (1 << 28)) return 0;
    const int32_t slot = partCount;
    if (partCapacity[slot] < size + 16) {
        if (ownsCopies) jvtDisposePTR(partData[slot]);
        partData[slot] = static_cast<uint8_t*>(jvtNewPtr(static_cast<uint32_t>(size + 16)));
        partCapacity[slot] = partData[slot] != nullptr ? size + 16 : 0;
        ownsCopies = 1;
        if (partData[slot] == nullptr) return 0;
    }
    std::memcpy(partData[slot], data, static_cast<size_t>(size));
    partSize[slot] = size;
    ++partCount;
    if (slot == 0) {
        simplePair = 1;
        ppsSum[0] = ppsSum[1] = 0;
    }
    isField = JVTLibDecodeAndDrawPictureDVD_isField(size, partData[slot], instance, this);
    if (partCount == 2 && ppsSum[0] != ppsSum[1]) simplePair = 0;
    return isField;
}

}  // namespace h264
