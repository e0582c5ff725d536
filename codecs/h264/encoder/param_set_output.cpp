// Parameter sets and SEI output.
#include "codecs/h264/encoder/param_set_output.h"

#include <algorithm>
#include <cstring>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/interface.h"

namespace h264 {

namespace {

// Callers get these codes or a nonzero status passed up unchanged from a set or SEI writer, so a
// failure is not limited to two values. Size arguments work both ways throughout: on entry they
// hold the room in the buffer, on success the bytes written. They are set to 0 before the work
// starts, which is why functions save the capacity first and put it back just before the call that
// needs it.
constexpr int kErrParam = -50;
constexpr int kErrLayout = -1;
// Room for any parameter set or SEI the writers produce (a VUI, scaling lists) before
// framing.
constexpr uint32_t kUnitRoom = 4096;

// Writes a unit with `write` into a scratch area and copies the bare unit out.
template <typename Write>
int Bare(Write write, uint8_t* buffer, uint32_t* sizeOut) {
    // The size pointer is tested first because the capacity is read through it; a null buffer,
    // tested later, still leaves the size at 0.
    if (sizeOut == nullptr) return kErrParam;
    const uint32_t capacity = *sizeOut;
    *sizeOut = 0;
    if (buffer == nullptr) return kErrParam;
    // Writing to scratch first means a failed or oversized unit never touches the caller's buffer.
    uint8_t scratch[kUnitRoom];
    BitStream bs;
    InitBitStreamComp(scratch, kUnitRoom, &bs);
    const int status = write(&bs);
    if (status != 0) return status;
    // Overflow has to be ruled out before the length is taken, since a unit cut short would
    // otherwise be copied out as complete.
    if (bs.overflow) return kErrParam;
    const uint32_t size = static_cast<uint32_t>(bs.cur - bs.start);
    if (size > capacity) return kErrParam;
    std::memcpy(buffer, scratch, size);
    *sizeOut = size;
    return 0;
}

// Refreshes the compressor's sets from the working parameters.
void Refresh(JVTLibCompGlobalsStruct* h) {
    // These writes go to the compressor's own sets, not to copies, so they persist after the call.
    // The encode functions must run this before they read or copy a set, or they would emit stale
    // values.
    SeqParamSet& s = h->compressor->sps;
    const JVTLibCompParams& p = h->params;
    s.profile_idc = p.profileLevel.profileIdc;
    s.level_idc = p.profileLevel.levelIdc;
    s.constraint_set0_flag = p.profileLevel.constraintSet0Flag;
    s.constraint_set1_flag = p.profileLevel.constraintSet1Flag;
    s.constraint_set2_flag = p.profileLevel.constraintSet2Flag;
    s.constraint_set3_flag = p.profileLevel.constraintSet3Flag;
    // Below profile 100 the stored chroma format is left as it was. From 100 up it follows the
    // parameters: profile 100 with monochrome 1 gives 0 (no chroma), any other monochrome value
    // gives 1 (4:2:0).
    if (s.profile_idc >= 100) s.chroma_format_idc = p.monochrome == 1 ? 0 : 1;
    s.frame_mbs_only_flag = p.fieldCoding ? 0 : 1;
    h->compressor->pps.transform_8x8_mode_flag = p.transform8x8 ? 1 : 0;
}

int Framed(const uint8_t* bare, uint32_t size, int32_t layout, uint8_t* buffer, uint32_t* sizeOut) {
    return WrapNALUnit(bare, size, layout, buffer, sizeOut);
}

}  // namespace

int WrapNALUnit(const uint8_t* bare, uint32_t size, int32_t layout, uint8_t* dst, uint32_t* sizeOut) {
    if (sizeOut == nullptr) return kErrParam;
    const uint32_t capacity = *sizeOut;
    *sizeOut = 0;
    // The layout is judged before the pointers, so a bad layout combined with a null buffer
    // reports -1, not -50.
    if (layout != kJVTLayoutStartCode && layout != kJVTLayoutBare && layout != kJVTLayoutLength1 &&
        layout != kJVTLayoutLength2 && layout != kJVTLayoutLength4)
        return kErrLayout;
    if (bare == nullptr || dst == nullptr || size == 0) return kErrParam;
    if (layout == kJVTLayoutBare) {
        if (size > capacity) return kErrParam;
        std::memcpy(dst, bare, size);
        *sizeOut = size;
        return 0;
    }
    // The test uses the worst-case framed size, because the final length is known only after
    // framing. A buffer that would just hold the actual result can therefore be refused.
    if (MaxFramedNALUSize(size) > capacity) return kErrParam;
    std::vector<uint8_t> copy(bare, bare + size);  // the framing writers take a mutable unit
    *sizeOut = WriteNALU(dst, copy.data(), size, layout == kJVTLayoutStartCode ? 0 : layout);
    return 0;
}

int SeqParamSetEncode(SeqParamSet* sps, uint8_t* buffer, uint32_t* sizeOut) {
    if (sps == nullptr) return kErrParam;
    return Bare([&](BitStream* bs) { return PushParamSetSPS(sps, bs); }, buffer, sizeOut);
}

int SeqParamSetAndSeqParamSetExtensionEncode(SeqParamSet* sps, uint8_t* buffer, uint32_t* sizeOut, uint8_t* extBuffer,
                                             uint32_t* extSizeOut) {
    if (sps == nullptr || extSizeOut == nullptr) return kErrParam;
    // The extension size is cleared before the first encode, so a failing sequence set leaves no
    // stale extension length behind.
    const uint32_t extCapacity = *extSizeOut;
    *extSizeOut = 0;
    int status = SeqParamSetEncode(sps, buffer, sizeOut);
    if (status != 0) return status;
    *extSizeOut = extCapacity;
    status = Bare([&](BitStream* bs) { return PushParamSetSPSextension(sps, bs); }, extBuffer, extSizeOut);
    // The two units succeed or fail together: the sequence set bytes may already be in the buffer,
    // but a size of 0 tells the caller not to use them.
    if (status != 0) *sizeOut = 0;
    return status;
}

int BufferingPeriodSEIEncode(BufferingPeriodSEI* sei, uint8_t* buffer, uint32_t* sizeOut) {
    if (sei == nullptr) return kErrParam;
    // Written twice over one scratch area: the first pass measures the payload.
    return Bare(
        [&](BitStream* bs) {
            uint8_t* const start = bs->start;
            int payload = 0;
            int status = PushBufferingPeriodSEI(sei, bs, &payload);
            if (status != 0) return status;
            // Rewinding to the saved start makes the second pass overwrite the first; without it
            // the message would appear twice. The measured size also stays in the caller's
            // structure.
            InitBitStreamComp(start, kUnitRoom, bs);
            sei->payloadSize = static_cast<uint32_t>(payload);
            return PushBufferingPeriodSEI(sei, bs, &payload);
        },
        buffer, sizeOut);
}

int CompCreateSPS(InstanceCompStruct* c, uint8_t* buffer, uint32_t* sizeOut) {
    if (c == nullptr) return kErrParam;
    return SeqParamSetEncode(&c->sps, buffer, sizeOut);
}

int CompCreatePPS(InstanceCompStruct* c, uint8_t* buffer, uint32_t* sizeOut) {
    if (c == nullptr) return kErrParam;
    const int profile = static_cast<int>(c->sps.profile_idc);
    return Bare([&](BitStream* bs) { return PushParamSetPPS(&c->pps, 1, profile, bs); }, buffer, sizeOut);
}

int CompCreateSPSandSPSextension(InstanceCompStruct* c, uint8_t* buffer, uint32_t* sizeOut, uint8_t* extBuffer,
                                 uint32_t* extSizeOut) {
    if (c == nullptr) return kErrParam;
    // The alpha settings go into a local copy, so later plain sequence sets from this compressor
    // are unaffected. They describe 8-bit auxiliary pictures in which 255 is opaque and 0
    // transparent.
    SeqParamSet sps = c->sps;
    sps.aux_format_idc = 1;
    sps.bit_depth_aux_minus8 = 0;
    sps.alpha_incr_flag = 0;
    sps.alpha_opaque_value = 255;
    sps.alpha_transparent_value = 0;
    sps.additional_extension_flag = 0;
    return SeqParamSetAndSeqParamSetExtensionEncode(&sps, buffer, sizeOut, extBuffer, extSizeOut);
}

int CompCreateBufferingPeriodSEI(InstanceCompStruct* c, uint8_t* buffer, uint32_t* sizeOut, int32_t delay,
                                 int32_t offset) {
    if (c == nullptr) return kErrParam;
    // One negative value resets both: a delay of 90000 with an offset of -1 is written as 0 and 0.
    // This also keeps the unsigned casts below from turning negatives into huge numbers.
    if (delay < 0 || offset < 0) delay = offset = 0;
    BufferingPeriodSEI sei{};
    sei.payloadType = 0;
    sei.payloadSize = 0;
    sei.seq_parameter_set_id = c->sps.seq_parameter_set_id;
    sei.initial_cpb_removal_delay_length_minus1 = 23;
    // 24-bit fields.
    sei.initial_cpb_removal_delay[0] = std::min<uint32_t>(static_cast<uint32_t>(delay), 0xFFFFFF);
    sei.initial_cpb_removal_delay_offset[0] = std::min<uint32_t>(static_cast<uint32_t>(offset), 0xFFFFFF);
    return BufferingPeriodSEIEncode(&sei, buffer, sizeOut);
}

int JVTLibCompEncodeSPS(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* sizeOut, uint8_t* buffer) {
    if (sizeOut == nullptr) return kErrParam;
    const uint32_t capacity = *sizeOut;
    *sizeOut = 0;
    if (h == nullptr || h->compressor == nullptr) return kErrParam;
    if (layout != kJVTLayoutStartCode && layout != kJVTLayoutBare) return kErrLayout;
    Refresh(h);
    uint8_t bare[kUnitRoom];
    uint32_t size = kUnitRoom;
    const int status = CompCreateSPS(h->compressor, bare, &size);
    if (status != 0) return status;
    *sizeOut = capacity;
    return Framed(bare, size, layout, buffer, sizeOut);
}

int JVTLibCompEncodeSPSandSPSextension(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* spsSizeOut,
                                       uint8_t* spsBuffer, uint32_t* extSizeOut, uint8_t* extBuffer) {
    if (spsSizeOut == nullptr || extSizeOut == nullptr) return kErrParam;
    const uint32_t spsCapacity = *spsSizeOut, extCapacity = *extSizeOut;
    *spsSizeOut = *extSizeOut = 0;
    if (h == nullptr || h->compressor == nullptr) return kErrParam;
    if (layout != kJVTLayoutStartCode && layout != kJVTLayoutBare) return kErrLayout;
    Refresh(h);
    uint8_t bare[kUnitRoom], ext[kUnitRoom];
    uint32_t size = kUnitRoom, extSize = kUnitRoom;
    // Both units are built before either is framed, so a build failure leaves both output buffers
    // untouched.
    int status = CompCreateSPSandSPSextension(h->compressor, bare, &size, ext, &extSize);
    if (status != 0) return status;
    *spsSizeOut = spsCapacity;
    status = Framed(bare, size, layout, spsBuffer, spsSizeOut);
    if (status != 0) return status;
    *extSizeOut = extCapacity;
    status = Framed(ext, extSize, layout, extBuffer, extSizeOut);
    // As with the bare pair, a failed extension withdraws the sequence set already delivered.
    if (status != 0) *spsSizeOut = 0;
    return status;
}

namespace {

int EncodePPSWith(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* sizeOut, uint8_t* buffer, bool second) {
    if (sizeOut == nullptr) return kErrParam;
    const uint32_t capacity = *sizeOut;
    *sizeOut = 0;
    if (h == nullptr || h->compressor == nullptr) return kErrParam;
    // The four-byte length layout is accepted for the first picture set only; the second takes
    // just start code or bare.
    if (layout != kJVTLayoutStartCode && layout != kJVTLayoutBare && (second || layout != kJVTLayoutLength4))
        return kErrLayout;
    Refresh(h);
    InstanceCompStruct* c = h->compressor;
    // Copied after the refresh, so the current transform setting is included, while the changed id
    // and weighting below stay out of the compressor's set.
    PicParamSet pps = c->pps;
    if (second) {
        pps.pic_parameter_set_id = 1;
        pps.weighted_bipred_idc = 1;
    }
    uint8_t bare[kUnitRoom];
    uint32_t size = kUnitRoom;
    const int profile = static_cast<int>(c->sps.profile_idc);
    const int status = Bare([&](BitStream* bs) { return PushParamSetPPS(&pps, 1, profile, bs); }, bare, &size);
    if (status != 0) return status;
    *sizeOut = capacity;
    // Every accepted layout other than bare is framed with a start code, including the four-byte
    // length value.
    return Framed(bare, size, layout == kJVTLayoutBare ? kJVTLayoutBare : kJVTLayoutStartCode, buffer, sizeOut);
}

}  // namespace

int JVTLibCompEncodePPS(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* sizeOut, uint8_t* buffer) {
    return EncodePPSWith(h, layout, sizeOut, buffer, false);
}

int JVTLibCompEncodePPS1(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* sizeOut, uint8_t* buffer) {
    return EncodePPSWith(h, layout, sizeOut, buffer, true);
}

int JVTLibCompBufferingPeriodSEI(JVTLibCompGlobalsStruct* h, int32_t layout, uint32_t* sizeOut, uint8_t* buffer,
                                 int32_t initialDelay) {
    if (sizeOut == nullptr) return kErrParam;
    const uint32_t capacity = *sizeOut;
    *sizeOut = 0;
    if (h == nullptr || h->compressor == nullptr) return kErrParam;
    // This is only a coarse range test; a value inside the range that the framing step does not
    // know is still refused there with -1. No refresh is needed here, because the message takes
    // only the sequence set id from the compressor, and the refresh does not change that id.
    if (layout == kJVTLayoutAtoms || layout < 0 || layout > kJVTLayoutLength4) return kErrLayout;
    // Without a multipass buffer model there is no fill time to complete: the offset is 0.
    const int32_t offset = 0;
    uint8_t bare[kUnitRoom];
    uint32_t size = kUnitRoom;
    const int status = CompCreateBufferingPeriodSEI(h->compressor, bare, &size, initialDelay, offset);
    if (status != 0) return status;
    *sizeOut = capacity;
    return Framed(bare, size, layout, buffer, sizeOut);
}

}  // namespace h264
