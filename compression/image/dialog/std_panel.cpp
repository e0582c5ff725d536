// The standard image compression component as a settings panel of the sequence grabber: its item list,
// its installation in the grabber's dialog (the digitizer's own compression types as special entries),
// its settings as user data, the check of its input, SCAddSpecial, and the channel kept in step.
#include <algorithm>
#include <cstring>

#include "compression/image/dialog/std_dialog_internal.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/files/resources.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace stdimage {

using namespace dialog;

namespace {

constexpr VYStatus kErrBadSelector = static_cast<VYStatus>(0x80008002);
// The digitizer's compression records.
constexpr size_t kDigitizerRecordSize = 148;
// Each text field is 64 bytes, a length byte and up to 63 characters: the type name fills 8 to 71,
// the name 72 to 135, and the format flags follow at 136.
constexpr size_t kRecordType = 4, kRecordTypeName = 8, kRecordName = 72, kRecordFormatFlags = 136,
                 kRecordCompressFlags = 140;
constexpr uint8_t kMostRecordText = 63;
// With the zero frame rate allowed, FinalizeSettings accepts 0 in the panel's frame rate field
// instead of rejecting it.
constexpr uint32_t kPanelDialogFlags = kSCForSequencePref | kSCAllowZeroFrameRate;  // 5

// The item list from the current resource chain, else from the component's own file.
VYStatus DetachedItemList(StdCGlobals* g, Handle* ditl) {
    *ditl = nullptr;
    Handle h = GetResource(FourCC("DITL"), kDialogID);
    VYStatus err = ResError();
    // Remembered before the component's file is opened, because opening it can change the current
    // file; it is put back at the end on every path.
    const SInt16 current = CurResFile();
    SInt16 own = kResFileNotOpened;
    if (!h) {
        own = OpenComponentResFile(g->self);
        if (own != kResFileNotOpened) {
            h = GetResource(FourCC("DITL"), kDialogID);
            err = ResError();
        }
    }
    if (h) {
        // Detaching has to come before the file is closed. A resource still attached goes away
        // with its file, and the caller would be left with a dead handle.
        DetachResource(h);
        err = ResError();
    }
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(current);
    *ditl = h;
    // GetResource can return null while ResError reports no error, so that case is turned into a
    // real error here.
    if (!h && err == kErrNone) err = kErrResNotFound;
    return err;
}

// A length-prefixed text of a record, its length held to what the field holds.
void RecordText(const uint8_t* field, uint8_t out[64]) {
    // A length byte of 200 is cut to 63, which keeps the copy inside both the 64-byte field and
    // the 64-byte output.
    const uint8_t n = std::min<uint8_t>(field[0], kMostRecordText);
    out[0] = n;
    std::memcpy(out + 1, field + 1, n);
}

// Moves the box sideways by shift and widens it by dh at the right edge; top and bottom stay. A
// box from 300 to 410 with shift 10 and dh 5 becomes 310 to 425. An item that cannot be read is
// left alone.
void Grow(DialogRef dialog, int16_t item, int dh, int shift) {
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(dialog, item, &kind, &box, nullptr) != kErrNone) return;
    box.left = static_cast<int16_t>(box.left + shift);
    box.right = static_cast<int16_t>(box.right + shift + dh);
    VYSetDialogItem(dialog, item, kind, &box);
}

// Offers the digitizer's own compression types as special entries. Nothing is reported on failure:
// without a digitizer or its list, the panel simply has no such entries.
void AddDigitizerTypes(StdCGlobals* g, SGChannel channel) {
    ComponentInstance digitizer = nullptr;
    if (SGGetVideoDigitizerComponent(channel, &digitizer) != kErrNone || !digitizer) return;
    Handle types = NewHandle(0);
    if (!types) return;
    if (VDGetCompressionTypes(digitizer, types) == kErrNone && *types) {
        // Whole records only.
        const size_t n = static_cast<size_t>(GetHandleSize(types)) / kDigitizerRecordSize;
        for (size_t i = 0; i < n; ++i) {
            // The position is worked out again from the handle on each pass, and the texts are
            // copied to local buffers, because SCAddSpecial allocates memory and a handle's block
            // may move when that happens. The count comes from a whole-number division, so 300
            // bytes give 2 records and the last 4 bytes are ignored.
            const auto* r = reinterpret_cast<const uint8_t*>(*types) + i * kDigitizerRecordSize;
            if (LoadBE32(r) != 0) continue;  // the digitizer has a compressor do it
            uint8_t typeName[64], name[64];
            RecordText(r + kRecordTypeName, typeName);
            RecordText(r + kRecordName, name);
            // The flags and the type are stored big-endian in the record, hence the loads. The
            // result is not looked at, so one entry that cannot be added does not stop the next.
            SCAddSpecial(g->self, nullptr, LoadBE32(r + kRecordType), typeName, name, LoadBE32(r + kRecordFormatFlags),
                         LoadBE32(r + kRecordCompressFlags));
        }
    }
    DisposeHandle(types);
}

}  // namespace

// Appends one entry to the special list, making the list on first use. A type of 0 while a list
// exists means the opposite: the whole list is thrown away, and the other arguments are ignored.
VYStatus StdCAddSpecial(StdCGlobals* g, CodecComponent codec, CodecType codecType, ConstStringPtr typeName,
                        ConstStringPtr name, uint32_t formatFlags, uint32_t compressFlags) {
    if (codecType == 0 && g->specialList) {
        // Each entry's settings handle is disposed before the list, as the list holds the only
        // reference used here to reach them.
        for (int32_t i = 0; i < CodecListCount(g->specialList); ++i) DisposeHandle(CodecListEntry(g->specialList, i)->settings);
        DisposeHandle(g->specialList);
        g->specialList = nullptr;
        return kErrNone;
    }
    // The type name is preferred and the name is the fallback. With neither there would be nothing
    // to show, and the call fails before anything is allocated.
    ConstStringPtr shown = typeName && typeName[0] ? typeName : name && name[0] ? name : nullptr;
    if (!shown) return kErrParam;
    if (!g->specialList) {
        g->specialList = NewHandleClear(static_cast<Size>(sizeof(SCCodecListHeader)));
        if (!g->specialList) return kErrMemFull;
    }
    const int32_t count = CodecListCount(g->specialList);
    const Size size = static_cast<Size>(sizeof(SCCodecListHeader) + (count + 1) * sizeof(SCCodecEntry));
    // Growing comes before any writing, and the count in the header is written last, so a failure
    // here leaves the existing list as it was. With 2 entries present, the block grows to hold 3
    // and the new one is copied in behind the second.
    if (VYSetHandleSize(g->specialList, size) != kErrNone) return kErrMemFull;
    SCCodecEntry e{};
    e.codec = codec;
    e.codecType = codecType;
    // Names longer than 31 characters are cut: a 40-character name keeps its first 31.
    const uint8_t n = std::min<uint8_t>(shown[0], 31);
    e.name[0] = n;
    std::memcpy(e.name + 1, shown + 1, n);
    e.formatFlags = formatFlags;
    e.compressFlags = compressFlags;
    e.special = 1;
    std::memcpy(*g->specialList + sizeof(SCCodecListHeader) + count * sizeof(SCCodecEntry), &e, sizeof e);
    SCCodecListHeader header{count + 1, 0};
    std::memcpy(*g->specialList, &header, sizeof header);
    return kErrNone;
}

// The item list handed back is detached from its resource file, so it belongs to the caller and
// not to the file.
VYStatus StdCPanelGetDitl(StdCGlobals* g, Handle* ditl) {
    if (!ditl) return kErrParam;
    return DetachedItemList(g, ditl);
}

VYStatus StdCPanelGetDITLForSize(StdCGlobals* g, Handle* ditl, Point* requestedSize) {
    if (!ditl) return kErrParam;
    *ditl = nullptr;
    // Only the two special widths -1 and -2 are answered, both with the same item list. An actual
    // size gets the bad-selector error, with the output already cleared.
    if (!requestedSize || (requestedSize->h != -1 && requestedSize->h != -2)) return kErrBadSelector;
    return DetachedItemList(g, ditl);
}

// Order matters: the settings are taken from the channel first, then the items are trimmed, then
// the on and off states are derived from the settings, and CommonInstall runs last with all of it
// in place.
VYStatus StdCPanelInstall(StdCGlobals* g, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    // Without the channel's values the panel goes on with the working settings it has.
    if (!g->filledFromChannel) StdCFillInSettingsFromChannel(g, channel);
    g->channel = channel;
    g->dialog = dialog;
    g->itemOffset = itemOffset;
    g->optionsButtonAllowed = 1;
    HideDialogItem(dialog, At(g, kItemOK));
    HideDialogItem(dialog, At(g, kItemCancel));
    RemoveItemFromDialog(dialog, itemOffset, kItemRemoved, false);
    HideDialogItem(dialog, At(g, kItemHelp));

    // The preview's room goes to the items beside it.
    Rect previewFrame{}, bottom{}, preview{};
    // All three boxes are read before the first Grow, since that call changes one of them. They
    // start zeroed, so an item that cannot be read contributes 0 and not a stray number.
    VYGetDialogItem(dialog, At(g, kItemPreviewFrame), nullptr, &previewFrame, nullptr);
    VYGetDialogItem(dialog, At(g, kItemPreviewBottom), nullptr, &bottom, nullptr);
    VYGetDialogItem(dialog, At(g, kItemPreview), nullptr, &preview, nullptr);
    Grow(dialog, At(g, kItemPreviewFrame), preview.right - previewFrame.right, 0);
    const int d = preview.right - bottom.right;
    for (int16_t n : {kItemPreviewBottom, kItemDepth, kItemSlider, kItemSliderFrame}) Grow(dialog, At(g, n), d, 0);
    // This button is shifted by half the difference and keeps its width, while the items in the
    // loop above keep their left edge and change width.
    Grow(dialog, At(g, kItemCustom), 0, d / 2);
    HideDialogItem(dialog, At(g, kItemPreview));

    AddDigitizerTypes(g, channel);

    g->showMotion = 1;
    g->dialogFlags = kPanelDialogFlags;
    g->showBestDepth = 1;
    g->savedSpatialQuality = g->curSpatial.spatialQuality;
    // Zero means key frames are off, yet the dialog needs a quality to work with should they be
    // turned on. It borrows the spatial one: spatial 512 and temporal 0 become 512 and 512 with
    // the check off. FinalizeSettings stores 0 again if they stay off.
    if (g->curTemporal.temporalQuality == 0) {
        g->curTemporal.temporalQuality = g->curSpatial.spatialQuality;
        g->keyFramesOn = 0;
    } else {
        g->keyFramesOn = 1;
    }
    g->savedTemporalQuality = g->curTemporal.temporalQuality;
    g->savedDepth = g->curSpatial.depth;
    g->frameReorderingOn = g->curFrameReordering;
    g->dataRateItemsShown = 1;
    // A stored rate of 0 stands for "no limit", so the check is derived from it; FinalizeSettings
    // writes the same 0 back when the check is off.
    g->dataRateOn = g->curDataRate.dataRate != 0;
    g->multiPassOn = g->curMultiPass[0];
    // The pop-up menus come from the component's own resources.
    const SInt16 current = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    const VYStatus err = CommonInstall(g);
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(current);
    return err;
}

VYStatus StdCPanelGetSettings(StdCGlobals* g, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    // The channel is read only once. Settings given through StdCPanelSetSettings set the same
    // flag, so they are not overwritten by the channel's here.
    if (!g->filledFromChannel) StdCFillInSettingsFromChannel(g, channel);
    g->channel = channel;
    Handle state = nullptr;
    VYStatus err = SCGetInfo(g->self, kSCSettingsStateType, &state);
    if (err == kErrNone && !state) err = kErrMemFull;
    UserData ud = nullptr;
    if (err == kErrNone) err = NewUserData(&ud);
    // One item per record of the chain, its type the record's and its bytes the record's data.
    const Size size = state ? GetHandleSize(state) : 0;
    // A record is a 4-byte length that includes its own 8-byte header, a 4-byte type and the data.
    // One record with 10 data bytes has length 18 and, with the closing 4 zero bytes, makes a
    // chain of 22; after it, at is 18 and no full header remains, so the loop ends.
    for (Size at = 0; err == kErrNone && at + 8 <= size;) {
        uint32_t length = 0;
        OSType type = 0;
        // Copied byte by byte because a record can start at any offset, such as 18, where a direct
        // 32-bit read would be misaligned.
        std::memcpy(&length, *state + at, 4);
        std::memcpy(&type, *state + at + 4, 4);
        if (length == 0) break;
        // A length below 8 would not cover the header, and one beyond the remaining bytes would
        // read past the block; either fails the whole call.
        if (length < 8 || length > static_cast<uint32_t>(size - at)) {
            err = kErrParam;
            break;
        }
        // The index is one past the present count, so records of the same type are kept side by
        // side and do not replace each other.
        err = SetUserDataItem(ud, *state + at + 8, static_cast<Size>(length - 8), type,
                              CountUserDataType(ud, type) + 1);
        at += static_cast<Size>(length);
    }
    DisposeHandle(state);
    // The output was cleared at the start, so after an error the caller finds null and has nothing
    // to dispose.
    if (err != kErrNone) {
        if (ud) DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

VYStatus StdCPanelSetSettings(StdCGlobals* g, SGChannel channel, UserData settings, int32_t) {
    g->channel = channel;
    if (!settings) return kErrParam;
    Handle state = NewHandle(0);
    Handle item = NewHandle(0);
    VYStatus err = state && item ? kErrNone : kErrMemFull;
    // The items in order become the records of a chain, ended by 0.
    for (OSType type = GetNextUserDataType(settings, 0); err == kErrNone && type != 0;
         type = GetNextUserDataType(settings, type)) {
        // Items are fetched type by type, so records of one type end up next to each other in the
        // chain.
        const SInt32 count = CountUserDataType(settings, type);
        for (SInt32 i = 1; err == kErrNone && i <= count; ++i) {
            err = GetUserData(settings, item, type, i);
            if (err != kErrNone) break;
            const Size at = GetHandleSize(state), n = GetHandleSize(item);
            if (n > 0x7FFFFFF0 - 8) {
                err = kErrParam;
                break;
            }
            // The block is resized before the copies, and they go through the handle again, as
            // resizing may have moved it.
            err = VYSetHandleSize(state, at + 8 + n);
            if (err != kErrNone) break;
            const auto length = static_cast<uint32_t>(n + 8);
            std::memcpy(*state + at, &length, 4);
            std::memcpy(*state + at + 4, &type, 4);
            if (n) std::memcpy(*state + at + 8, *item, static_cast<size_t>(n));
        }
    }
    if (err == kErrNone) {
        const Size at = GetHandleSize(state);
        // The closing zero length is written even when there were no items; the chain is then just
        // these 4 bytes.
        err = VYSetHandleSize(state, at + 4);
        if (err == kErrNone) std::memset(*state + at, 0, 4);
    }
    // The chain is adopted only whole (SCSetInfo checks every record), then pushed to the channel.
    if (err == kErrNone) err = SCSetInfo(g->self, kSCSettingsStateType, &state);
    // Settings given for the channel stand for its own: a later SCPanelGetSettings does not read the
    // channel over them.
    if (err == kErrNone) g->filledFromChannel = 1;
    DisposeHandle(item);
    DisposeHandle(state);
    return err;
}

// A rejected field is not an error of this call: the answer goes out through ok, with a beep, and
// the result is always kErrNone.
VYStatus StdCPanelValidateInput(StdCGlobals* g, Boolean* ok) {
    const Boolean accepted = FinalizeSettings(g);
    if (!accepted) SysBeep(1);
    if (ok) *ok = accepted;
    return kErrNone;
}

namespace dialog {

// Without a channel, as when the dialog stands alone, the settings stay in the component and
// nothing is sent.
void PushCompressorToChannel(StdCGlobals* g) {
    if (!g->channel) return;
    SGSetVideoCompressor(g->channel, g->curSpatial.depth, g->curSpatial.codec, g->curSpatial.spatialQuality,
                         g->curTemporal.temporalQuality, g->curTemporal.keyFrameRate);
}

// The time itself is dropped. What counts is whether the digitizer answers for this type and
// depth, and the qualities, which it can adjust through the pointers. On false the caller has no
// answer from a digitizer.
bool DigitizerCompressionTime(StdCGlobals* g, int16_t depth, CodecQ* spatial, CodecQ* temporal) {
    ComponentInstance digitizer = nullptr;
    if (!g->channel || SGGetVideoDigitizerComponent(g->channel, &digitizer) != kErrNone || !digitizer) return false;
    uint32_t time = 0;
    return VDGetCompressionTime(digitizer, g->curSpatial.codecType, depth, &g->worldRect, spatial, temporal, &time) ==
           kErrNone;
}

// The type is sent first and the compressor with its depth and qualities after it. Results are
// ignored, so a setting the channel refuses does not keep the following ones from being sent.
void PushFinalToChannel(StdCGlobals* g) {
    if (!g->channel) return;
    SGSetVideoCompressorType(g->channel, g->curSpatial.codecType);
    PushCompressorToChannel(g);
    if (const SCCodecEntry* e = SelectedEntry(g); e && e->settings) SGChannelSetCodecSettings(g->channel, e->settings);
    SGSetFrameRate(g->channel, g->curTemporal.frameRate);
    SGChannelSetRequestedDataRate(g->channel, g->curDataRate.dataRate);
}

}  // namespace dialog

}  // namespace stdimage
