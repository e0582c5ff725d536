// The settings of the standard image compression component, item by item (SCGetInfo, SCSetInfo): the
// items kept in the settings chain, the video items only the standard video compression component
// (the target 'vide') uses, and the items kept in the instance record.
//
// The chain is a handle of records {32-bit size counting the 8-byte header, four-char type, data}
// ended by a 32-bit 0, in native byte order. The first record of a type is its value. A record keeps
// the length it was made with; values are copied in and out at the smaller of the record's and the
// item's sizes, the rest of the caller's value cleared, so a chain restored with other lengths never
// reads or writes past either.
#include <algorithm>
#include <cstring>

#include "compression/image/std_image_internal.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/components/component_kit.h"

namespace stdimage {

namespace {

// Both chain walkers reject a nonzero record size below this, so subtracting it from an accepted
// record's size to get the data length cannot wrap.
constexpr uint32_t kHeader = 8;

// Goes through memcpy because a record may start at any byte offset: a one-byte item makes a
// 9-byte record, and whatever follows it is then unaligned.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The size of a chain item's value; 0 for a type that is not a chain item. Video items count only
// while the target is the standard video compression component.
uint32_t ChainItemSize(OSType type, bool video) {
    // The types in this first switch are chain items for either target. Codec settings are
    // deliberately absent: they have no fixed size, and the getter and setter handle them in their
    // own cases.
    switch (type) {
        case kSCSpatialSettingsType:
            return kSCSpatialSettingsSize;
        case kSCTemporalSettingsType:
            return kSCTemporalSettingsSize;
        case kSCDataRateSettingsType:
            return kSCDataRateSettingsSize;
        case kSCKeyFrameSimilarityType:
        case kSCCodecManufacturerType:
        case kSCMaxFrameRateType:
        case kSCPartialSyncIntervalType:
            return 4;
        case kSCMultiPassSourceOptimisationType:
        case kSCFrameReorderingType:
            return 1;
        case kSCMultiPassEncodingType:
        case kSCStartEndFlagsType:
            return 2;
        case kSCDataRateLimitsType:
            return kSCDataRateLimitsSize;
        case kSCMultiPassFolderType:
            return kSCMultiPassFolderSize;
    }
    if (!video) return 0;
    switch (type) {
        case kSCPixelAspectType:
            return 8;
        case kSCCleanApertureType:
            return 32;
        case kSCDeinterlaceType:
        case kSCUseEnhancedFieldsType:
            return 1;
        case kSCImageWidthType:
        case kSCImageHeightType:
        case kSCPictureWidthType:
        case kSCPictureHeightType:
        case kSCScalingModeType:
            return 4;
    }
    return 0;
}

// A video item is one that has a size with the flag on and none with it off, which leaves
// ChainItemSize as the single list to maintain. kSCPixelAspectType gives 8 and 0, hence true;
// kSCKeyFrameSimilarityType gives 4 both times, hence false.
bool IsVideoItem(OSType type) {
    return ChainItemSize(type, true) != 0 && ChainItemSize(type, false) == 0;
}

bool VideoTarget(const StdCGlobals* g) {
    return g->targetSubType == kStandardVideoCompressionSubType;
}

// Offset of the chain's terminating 0, or -1 when the chain is not well formed.
int32_t TerminatorOffset(Handle chain) {
    if (!chain || !*chain) return -1;
    const Size size = GetHandleSize(chain);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*chain);
    Size pos = 0;
    // Four bytes must remain for a size to be read. A chain holding one one-byte item has a 9-byte
    // record and is 13 bytes long, so the result is 9. Running out of bytes without meeting a 0
    // means the chain is malformed.
    while (pos + 4 <= size) {
        const uint32_t recordSize = Load32(p + pos);
        if (recordSize == 0) return static_cast<int32_t>(pos);
        // A size under the header would misstep the walk, and one past the end would take the next
        // read outside the handle. Comparing with the bytes left, rather than adding recordSize to
        // pos, keeps a huge size from overflowing the sum.
        if (recordSize < kHeader || recordSize > static_cast<uint64_t>(size - pos)) return -1;
        pos += recordSize;
    }
    return -1;
}

// A new handle holding `size` bytes of a record's data.
VYStatus CopyOut(const uint8_t* data, uint32_t size, Handle* out) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return kErrMemFull;
    // An empty record still yields a real handle of length 0, which the receiver has to dispose
    // of. The output is written only on success.
    if (size) std::memcpy(*h, data, size);
    *out = h;
    return kErrNone;
}

// After a whole chain was restored: a codec that no longer answers as the recorded compressor is
// looked up again by type and manufacturer, or becomes 0 (any compressor of the type).
void RevalidateCodec(StdCGlobals* g) {
    SCSpatialSettings spatial{};
    if (SCGetInfo(g->self, kSCSpatialSettingsType, &spatial) != kErrNone || !spatial.codec) return;
    OSType recorded = 0;
    // The status is ignored on purpose: without a manufacturer item, recorded stays 0, and the
    // tests below read that as "none recorded".
    SCGetInfo(g->self, kSCCodecManufacturerType, &recorded);
    OSType actual = 0;
    // A codec that answers with the right type is kept if its manufacturer matches or none was
    // recorded. One from another manufacturer goes to the lookup below. One that does not answer,
    // or has the wrong type, goes there too if a manufacturer is recorded, and is otherwise reset
    // to null.
    if (IsCompressorOfType(spatial.codec, spatial.codecType, &actual)) {
        if (recorded == 0 || recorded == actual) return;
    } else if (recorded == 0) {
        spatial.codec = nullptr;
        SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
        return;
    }
    // The lookup may find nothing; the codec is then null, which again leaves the choice open to
    // any compressor of the type.
    spatial.codec = FirstCompressor(spatial.codecType, recorded);
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
}

VYStatus GetChainItem(StdCGlobals* g, OSType type, void* info) {
    // The size is asked for with video items included because StdCGetInfo has already turned them
    // away for other targets.
    const uint32_t itemSize = ChainItemSize(type, true);
    const int32_t at = FindChainRecord(g->settingsState, type);
    if (at < 0) return kErrSCNoSettingsItem;
    // A null info makes the call a presence test: success means only that the record exists.
    if (!info) return kErrNone;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(*g->settingsState) + at;
    const uint32_t dataSize = Load32(record) - kHeader;
    const uint32_t n = std::min(dataSize, itemSize);
    std::memcpy(info, record + kHeader, n);
    // A restored record with 2 data bytes for a 4-byte item fills two bytes of the caller's value
    // and zeroes the other two, so the caller never sees leftovers of its own.
    if (n < itemSize) std::memset(static_cast<uint8_t*>(info) + n, 0, itemSize - n);
    return kErrNone;
}

}  // namespace

// ---- Codecs ----

bool IsCompressorOfType(CodecComponent codec, CodecType type, OSType* manufacturer) {
    ComponentDescription d{};
    if (GetComponentInfo(codec, &d, nullptr, nullptr, nullptr) != kErrNone) return false;
    // Filled in even when the type then fails to match, and left untouched when the codec does not
    // answer, so callers should rely on it only after a true result, as RevalidateCodec does.
    if (manufacturer) *manufacturer = d.componentManufacturer;
    return d.componentType == kImageCompressorComponentType && d.componentSubType == type;
}

// Zero fields in the description are wildcards to the Component Manager, so a manufacturer of 0
// accepts any maker. Starting the search from null asks for the first match.
CodecComponent FirstCompressor(CodecType type, OSType manufacturer) {
    ComponentDescription looking{kImageCompressorComponentType, type, manufacturer, 0, 0};
    return FindNextComponent(nullptr, &looking);
}

// ---- The chain ----

int32_t FindChainRecord(Handle chain, OSType type) {
    if (!chain || !*chain) return -1;
    const Size size = GetHandleSize(chain);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*chain);
    Size pos = 0;
    // The terminator ends the search through the size check below, since 0 is less than a header,
    // or through this condition when fewer than 8 bytes remain. A damaged chain also gives -1, so
    // "not found" does not prove that the chain is well formed.
    while (pos + kHeader <= size) {
        const uint32_t recordSize = Load32(p + pos);
        if (recordSize < kHeader || recordSize > static_cast<uint64_t>(size - pos)) return -1;
        // An offset is returned instead of a pointer because the handle's block may move when
        // memory is allocated or resized. Callers add it to the master pointer at the moment of
        // use.
        if (Load32(p + pos + 4) == type) return static_cast<int32_t>(pos);
        pos += recordSize;
    }
    return -1;
}

// Puts a zero-filled record where the terminator stood and writes a new terminator behind it. It
// does not look for an existing record of the type, so callers must search or delete first: a
// second record would never be read, as searches stop at the first.
VYStatus AppendChainRecord(Handle chain, OSType type, uint32_t dataSize) {
    const int32_t end = TerminatorOffset(chain);
    if (end < 0) return kErrParam;
    const uint32_t recordSize = dataSize + kHeader;
    // Keeps the new total within a signed 32-bit size. With end at 0 the largest data length is
    // 0x7FFFFFF0, and adding 8 for the header and 4 for the terminator gives 0x7FFFFFFC.
    // recordSize is not used until this test has passed.
    if (dataSize > 0x7FFFFFF0u - static_cast<uint32_t>(end)) return kErrMemFull;
    if (VYStatus err = VYSetHandleSize(chain, static_cast<Size>(end) + recordSize + 4)) return err;
    // The address is taken after the resize, which may have moved the block.
    uint8_t* p = reinterpret_cast<uint8_t*>(*chain) + end;
    Store32(p, recordSize);
    Store32(p + 4, type);
    std::memset(p + kHeader, 0, dataSize);
    Store32(p + recordSize, 0);
    return kErrNone;
}

void DeleteChainRecord(Handle chain, OSType type) {
    const int32_t at = FindChainRecord(chain, type);
    if (at < 0) return;
    const Size size = GetHandleSize(chain);
    uint8_t* p = reinterpret_cast<uint8_t*>(*chain);
    const uint32_t recordSize = Load32(p + at);
    // Everything behind the record, terminator included, slides down over it, and the ranges may
    // overlap. Deleting the first record from a chain of a 12-byte and a 9-byte record, 25 bytes
    // in all, moves 13 bytes to the start and leaves a 13-byte handle.
    std::memmove(p + at, p + at + recordSize, static_cast<size_t>(size - at - recordSize));
    SetHandleSize(chain, size - recordSize);
}

// Only the walk to the terminator is tested. Unknown types, repeated types and bytes behind the
// terminating 0 all pass.
bool IsWellFormedChain(Handle chain) {
    return TerminatorOffset(chain) >= 0;
}

// A stored spatial, temporal or data-rate item told to the bound channel: the channel's compressor
// read, the item's fields merged in, and written back. The channel's answers are not reported.
static void PushToChannel(StdCGlobals* g, OSType type, const void* data) {
    const SGChannel c = g->channel;
    // The data rate has a channel call of its own, so nothing has to be read and merged. Only the
    // rate itself is passed on, and null data is sent as a rate of 0.
    if (type == kSCDataRateSettingsType) {
        SCDataRateSettings rate{};
        // Copies a whole structure whatever the length of the stored record, so non-null data must
        // point to a full item. The same holds for the spatial and temporal copies below.
        if (data) std::memcpy(&rate, data, sizeof rate);
        SGChannelSetRequestedDataRate(c, rate.dataRate);
        return;
    }
    if (type != kSCSpatialSettingsType && type != kSCTemporalSettingsType) return;
    int16_t depth = 0;
    CompressorComponent codec = nullptr;
    CodecQ spatialQuality = 0, temporalQuality = 0;
    int32_t keyFrameRate = 0;
    OSType codecType = 0;
    Fixed frameRate = 0;
    // SGSetVideoCompressor takes both qualities, the depth, the codec and the key frame rate in
    // one call, while each item carries only some of them. The channel's present values are read
    // first so that those the item lacks go back unchanged.
    SGGetVideoCompressor(c, &depth, &codec, &spatialQuality, &temporalQuality, &keyFrameRate);
    SGGetVideoCompressorType(c, &codecType);
    SGGetFrameRate(c, &frameRate);
    if (type == kSCSpatialSettingsType) {
        SCSpatialSettings spatial{};
        if (data) std::memcpy(&spatial, data, sizeof spatial);
        codecType = spatial.codecType;
        codec = spatial.codec;
        depth = spatial.depth;
        spatialQuality = spatial.spatialQuality;
    } else {
        SCTemporalSettings temporal{};
        if (data) std::memcpy(&temporal, data, sizeof temporal);
        temporalQuality = temporal.temporalQuality;
        frameRate = temporal.frameRate;
        keyFrameRate = temporal.keyFrameRate;
    }
    SGSetVideoCompressorType(c, codecType);
    SGSetVideoCompressor(c, depth, codec, spatialQuality, temporalQuality, keyFrameRate);
    SGSetFrameRate(c, frameRate);
}

// A restored settings state told to the bound channel whole. A missing item among those read counts as
// success; other failures of the reads are returned.
static VYStatus PushStateToChannel(StdCGlobals* g) {
    const SGChannel c = g->channel;
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    if (!err) err = SCGetInfo(g->self, kSCTemporalSettingsType, &temporal);
    // The channel is first touched after both reads, so a state lacking either item makes this
    // function leave it as it was, data rate and codec settings included.
    if (err) return err == kErrSCNoSettingsItem ? kErrNone : err;
    SGSetVideoCompressorType(c, spatial.codecType);
    SGSetVideoCompressor(c, spatial.depth, spatial.codec, spatial.spatialQuality, temporal.temporalQuality,
                         temporal.keyFrameRate);
    SGSetFrameRate(c, temporal.frameRate);
    SCDataRateSettings rate{};
    err = SCGetInfo(g->self, kSCDataRateSettingsType, &rate);
    if (!err) SGChannelSetRequestedDataRate(c, rate.dataRate);
    if (err && err != kErrSCNoSettingsItem) return err;
    Handle codecSettings = nullptr;
    err = SCGetInfo(g->self, kSCCodecSettingsType, &codecSettings);
    // Called whatever the read gave: without a codec settings item the handle is still null, and
    // that null is what the channel gets.
    SGChannelSetCodecSettings(c, codecSettings);
    // The getter hands out a fresh copy, which belongs to this function.
    DisposeHandle(codecSettings);
    return err == kErrSCNoSettingsItem ? kErrNone : err;
}

// Stores a fixed-size item, making its record on first use. Null data zeroes the value but keeps
// the record; StdCSetInfo refuses null before it gets here. A new record has the item's full size,
// while an existing one keeps its length.
VYStatus SetSettingsByType(StdCGlobals* g, OSType type, const void* data) {
    const uint32_t itemSize = ChainItemSize(type, VideoTarget(g));
    if (itemSize == 0) return kErrSCNoSettingsItem;
    int32_t at = FindChainRecord(g->settingsState, type);
    if (at < 0) {
        g->settingsChanged = 1;
        if (VYStatus err = AppendChainRecord(g->settingsState, type, itemSize)) return err;
        at = FindChainRecord(g->settingsState, type);
        if (at < 0) return kErrParam;
    }
    uint8_t* record = reinterpret_cast<uint8_t*>(*g->settingsState) + at;
    const uint32_t dataSize = Load32(record) - kHeader;
    const uint32_t n = std::min(dataSize, itemSize);
    if (data) std::memcpy(record + kHeader, data, n);
    else std::memset(record + kHeader, 0, n);
    // A restored record can be longer than the item. Storing a 4-byte item in one with 12 data
    // bytes copies 4 and clears 8, so nothing of the earlier value remains behind the new one.
    if (n < dataSize) std::memset(record + kHeader + n, 0, dataSize - n);
    g->settingsChanged = 1;
    // The caller's own value is pushed rather than the record, so a record restored too short does
    // not truncate what the channel receives.
    if (g->channel) PushToChannel(g, type, data);
    return kErrNone;
}

// ---- SCGetInfo ----

VYStatus StdCGetInfo(StdCGlobals* g, OSType type, void* info) {
    // For the fixed-size chain items a null info is allowed and only asks whether the item is set;
    // each type handled by the switch below refuses null with kErrParam.
    if (ChainItemSize(type, true)) {
        if (IsVideoItem(type) && !VideoTarget(g)) return kErrSCNoSettingsItem;
        return GetChainItem(g, type, info);
    }
    switch (type) {
        // This item lives in the chain but varies in length, so it is looked up here rather than
        // through GetChainItem. The client gets a new handle to dispose of.
        case kSCCodecSettingsType: {
            if (!info) return kErrParam;
            Handle* out = static_cast<Handle*>(info);
            *out = nullptr;
            const int32_t at = FindChainRecord(g->settingsState, type);
            if (at < 0) return kErrSCNoSettingsItem;
            // CopyOut allocates a handle, which may move unlocked blocks, and the lock keeps the
            // record's address valid meanwhile. Restoring the saved state, rather than simply
            // unlocking, preserves a lock the handle already had.
            const SInt8 state = HGetState(g->settingsState);
            HLock(g->settingsState);
            const uint8_t* record = reinterpret_cast<const uint8_t*>(*g->settingsState) + at;
            const VYStatus err = CopyOut(record + kHeader, Load32(record) - kHeader, out);
            HSetState(g->settingsState, state);
            return err ? kErrMemFull : kErrNone;
        }
        case kSCSettingsStateType: {
            if (!info) return kErrParam;
            Handle* out = static_cast<Handle*>(info);
            *out = nullptr;
            // Having nothing to return is a success with a null handle, here and for the color
            // table and codec type list. Missing codec settings are reported as
            // kErrSCNoSettingsItem instead.
            if (!g->settingsState) return kErrNone;
            return VYrHandToHand(g->settingsState, out);
        }
        case kSCColorTableType: {
            if (!info) return kErrParam;
            Handle* out = static_cast<Handle*>(info);
            *out = nullptr;
            if (!g->colorTable) return kErrNone;
            return VYrHandToHand(reinterpret_cast<Handle>(g->colorTable), out);
        }
        case kSCCodecTypeListType: {
            if (!info) return kErrParam;
            Handle* out = static_cast<Handle*>(info);
            *out = nullptr;
            if (!g->codecTypeList) return kErrNone;
            return VYrHandToHand(g->codecTypeList, out);
        }
        // A sequence bit that was set does not read back from here: StdCSetInfo moves it into
        // forSequence.
        case kSCPreferenceFlagsType:
            if (!info) return kErrParam;
            *static_cast<uint32_t*>(info) = g->preferenceFlags & ~kSCForSequencePref;
            return kErrNone;
        case kSCWindowPositionType:
            if (!info) return kErrParam;
            *static_cast<Point*>(info) = g->windowPosition;
            return kErrNone;
        case kSCCodecFlagsType:
            if (!info) return kErrParam;
            *static_cast<int16_t*>(info) = g->codecFlags;
            return kErrNone;
        case kSCProgressProcType:
            if (!info) return kErrParam;
            *static_cast<SCProgressProc*>(info) = g->progress;
            return kErrNone;
        case kSCExtendedProcsType:
            if (!info) return kErrParam;
            *static_cast<SCExtendedProcs*>(info) = g->extended;
            return kErrNone;
        case kSCSheetInfoType:
            if (!info) return kErrParam;
            *static_cast<SCSheetInfo*>(info) = g->sheetInfo;
            return kErrNone;
        // This item can only be read; StdCSetInfo answers it with kErrParam.
        case kSCSequenceIDType:
            if (!info) return kErrParam;
            *static_cast<ImageSequence*>(info) = g->sequenceID;
            return kErrNone;
    }
    return kErrSCNoSettingsItem;
}

// ---- SCSetInfo ----

VYStatus StdCSetInfo(StdCGlobals* g, OSType type, void* info) {
    // What a null info means depends on the type. It is refused for fixed-size chain items and for
    // the plain values, it removes or empties the items that are handles, and it resets the two
    // procedure items.
    if (ChainItemSize(type, true)) {
        if (IsVideoItem(type) && !VideoTarget(g)) return kErrSCNoSettingsItem;
        if (!info) return kErrParam;
        return SetSettingsByType(g, type, info);
    }
    switch (type) {
        case kSCCodecSettingsType: {
            // Because its length varies, the item is replaced by deleting and appending. The old
            // record has to go first, or the appended one would sit behind it and never be found.
            DeleteChainRecord(g->settingsState, type);
            g->settingsChanged = 1;
            Handle given = info ? *static_cast<Handle*>(info) : nullptr;
            if (!given) return kErrNone;
            const Size size = GetHandleSize(given);
            if (VYStatus err = AppendChainRecord(g->settingsState, type, static_cast<uint32_t>(size))) return err;
            const int32_t at = FindChainRecord(g->settingsState, type);
            if (at < 0) return kErrParam;
            // The master pointer is read again here, since the append may have moved the chain.
            if (size) std::memcpy(*g->settingsState + at + kHeader, *given, static_cast<size_t>(size));
            return kErrNone;
        }
        case kSCSettingsStateType: {
            Handle given = info ? *static_cast<Handle*>(info) : nullptr;
            if (!given) {
                // The empty state is the terminator alone, four bytes. A handle of length 0 would
                // count as malformed, and AppendChainRecord would then refuse every new item.
                if (VYStatus err = VYSetHandleSize(g->settingsState, 4)) return err;
                Store32(reinterpret_cast<uint8_t*>(*g->settingsState), 0);
                g->settingsChanged = 1;
                return kErrNone;
            }
            // Adopted only whole: every record inside the handle, at least its header, then the 0.
            if (!IsWellFormedChain(given)) return kErrParam;
            // The copy is made before the old chain is disposed of, so running out of memory
            // leaves the present state intact. The caller keeps its own handle.
            Handle copy = nullptr;
            if (VYStatus err = VYrHandToHand(given, &copy)) return err;
            DisposeHandle(g->settingsState);
            g->settingsState = copy;
            // Needs the new chain already in place, because it reads and writes through the
            // ordinary item calls. It comes before the push so that the channel gets the corrected
            // codec.
            RevalidateCodec(g);
            const VYStatus pushed = g->channel ? PushStateToChannel(g) : kErrNone;
            g->settingsChanged = 1;
            // The restored state stays in force even if the push failed; the status concerns only
            // the push.
            return pushed;
        }
        case kSCColorTableType: {
            Handle given = info ? *static_cast<Handle*>(info) : nullptr;
            Handle copy = nullptr;
            if (given) {
                if (VYStatus err = VYrHandToHand(given, &copy)) return err;
            }
            // The old table is given up only once the copy has succeeded. With no table given, the
            // copy is null and the field is simply cleared.
            if (g->colorTable) DisposeCTable(g->colorTable);
            g->colorTable = reinterpret_cast<CTabHandle>(copy);
            g->settingsChanged = 1;
            return kErrNone;
        }
        case kSCCodecTypeListType: {
            DisposeHandle(g->codecTypeList);
            // Cleared at once so that the field does not keep a disposed handle if the copy below
            // fails.
            g->codecTypeList = nullptr;
            g->settingsChanged = 1;
            Handle given = info ? *static_cast<Handle*>(info) : nullptr;
            if (!given) return kErrNone;
            Handle copy = nullptr;
            if (VYStatus err = VYrHandToHand(given, &copy)) return err;
            g->codecTypeList = copy;
            return kErrNone;
        }
        case kSCPreferenceFlagsType: {
            if (!info) return kErrParam;
            const uint32_t value = *static_cast<const uint32_t*>(info);
            // One client value feeds two fields. Setting it without the sequence bit therefore
            // also turns forSequence off.
            g->preferenceFlags = value & ~kSCForSequencePref;
            g->forSequence = (value & kSCForSequencePref) ? 1 : 0;
            g->settingsChanged = 1;
            return kErrNone;
        }
        case kSCWindowPositionType:
            if (!info) return kErrParam;
            g->windowPosition = *static_cast<const Point*>(info);
            g->settingsChanged = 1;
            return kErrNone;
        case kSCCodecFlagsType:
            if (!info) return kErrParam;
            g->codecFlags = *static_cast<const int16_t*>(info);
            g->settingsChanged = 1;
            return kErrNone;
        case kSCSheetInfoType:
            if (!info) return kErrParam;
            g->sheetInfo = *static_cast<const SCSheetInfo*>(info);
            g->settingsChanged = 1;
            return kErrNone;
        case kSCProgressProcType: {
            // A bare procedure value: none (0) or the host's default display (all bits set).
            if (!info || info == reinterpret_cast<void*>(kSCDefaultProgressProc)) {
                // The two special values are recognised before info is used as an address. Only
                // the procedure changes here; the rest of the progress record keeps its earlier
                // contents.
                g->progress.proc = reinterpret_cast<SCProgressProcPtr>(info);
            } else {
                g->progress = *static_cast<const SCProgressProc*>(info);
            }
            g->settingsChanged = 1;
            return kErrNone;
        }
        case kSCExtendedProcsType:
            if (!info) {
                g->extended.filterProc = nullptr;
                g->extended.hookProc = nullptr;
                g->extended.refCon = 0;
                g->extended.customName[0] = 0;
            } else {
                g->extended = *static_cast<const SCExtendedProcs*>(info);
            }
            g->settingsChanged = 1;
            return kErrNone;
        case kSCSequenceIDType:
            return kErrParam;
    }
    return kErrSCNoSettingsItem;
}


VYStatus StdCFillInSettingsFromChannel(StdCGlobals* g, SGChannel channel) {
    // Read with the channel bound, stored with none, so that the stores are not pushed back to it.
    g->channel = channel;
    int16_t depth = 0;
    CompressorComponent codec = nullptr;
    CodecQ spatialQuality = 0, temporalQuality = 0;
    int32_t keyFrameRate = 0;
    OSType codecType = 0;
    Fixed frameRate = 0;
    int32_t dataRate = 0;
    Handle codecSettings = nullptr;
    SGGetVideoCompressor(channel, &depth, &codec, &spatialQuality, &temporalQuality, &keyFrameRate);
    SGGetVideoCompressorType(channel, &codecType);
    SGGetFrameRate(channel, &frameRate);
    SGChannelGetRequestedDataRate(channel, &dataRate);
    SGChannelGetCodecSettings(channel, &codecSettings);
    // The readings go to two places: these working values, from which the preview is compressed,
    // and the settings chain, through the item calls below.
    g->curSpatial = SCSpatialSettings{codecType, codec, depth, spatialQuality};
    g->curTemporal = SCTemporalSettings{temporalQuality, frameRate, keyFrameRate};
    g->curDataRate.dataRate = dataRate;
    g->channel = nullptr;

    SCSpatialSettings spatial{codecType, codec, depth, spatialQuality};
    SCTemporalSettings temporal{temporalQuality, frameRate, keyFrameRate};
    SCDataRateSettings rate{dataRate, 1, spatialQuality, temporalQuality};
    VYStatus err = SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    if (!err) err = SCSetInfo(g->self, kSCTemporalSettingsType, &temporal);
    if (!err) err = SCSetInfo(g->self, kSCDataRateSettingsType, &rate);
    // A null handle is meaningful here: it removes codec settings left from before instead of
    // keeping them beside a new codec.
    if (!err) err = SCSetInfo(g->self, kSCCodecSettingsType, &codecSettings);
    if (!err) {
        ComponentDescription cd{};
        OSType manufacturer = 0;
        if (codec && GetComponentInfo(codec, &cd, nullptr, nullptr, nullptr) == kErrNone)
            manufacturer = cd.componentManufacturer;
        // Recording the manufacturer is what lets RevalidateCodec look for the same maker's codec
        // when this state is restored later. It stays 0 when there is no codec or the codec does
        // not answer.
        err = SCSetInfo(g->self, kSCCodecManufacturerType, &manufacturer);
    }
    if (!err) {
        g->filledFromChannel = 1;
        // The channel is bound again only when every store succeeded. After a failure it stays
        // unbound, and items stored before the failing one remain in the chain.
        g->channel = channel;
    }
    // Needed on both paths, because the setter copied the contents and did not take over the
    // handle.
    DisposeHandle(codecSettings);
    return static_cast<int16_t>(err);
}

}  // namespace stdimage
