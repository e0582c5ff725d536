// The audio channel's component properties: one row per property (host/components/property_rows.h) in
// the order of its property list, the checks of the four property calls, the choice of the record and
// preview devices, and the context notifications the channel passes on to its own listeners.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "SeqGrab/audio/channel/sg_audio_cookie.h"
#include "SeqGrab/common/sg_digitizer_sound.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/property_rows.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"

namespace sgaudio {
namespace {

using Row = PropertyRow<Channel>;


// Four of these flags form two pairs, set later or now and get later or now. GetProperty and
// SetProperty turn a later bit into kErrNotAvailableYet, so an info procedure should put exactly
// one bit of a pair into its answer.
constexpr UInt32 kSetLater = kComponentPropertyFlagCanSetLater;  // 1
constexpr UInt32 kSetNow = kComponentPropertyFlagCanSetNow;      // 2
constexpr UInt32 kGetLater = kComponentPropertyFlagCanGetLater;  // 4
constexpr UInt32 kGetNow = kComponentPropertyFlagCanGetNow;      // 8
// Marks a value that the caller has to release. The getters behind such rows hand over a new copy
// or a retained reference, for example the copied path of GetFilePath.
constexpr UInt32 kRelease = 32;
constexpr UInt32 kObject = kComponentPropertyFlagValueIsObject;      // 64
constexpr UInt32 kNotifies = kComponentPropertyFlagWillNotifyListeners;  // 256
constexpr ByteCount kPtr = sizeof(void*);

// A running channel reports its chain properties as settable later, and SetProperty then refuses
// the set before the row's setter is called. Setters under this rule can therefore count on a
// channel that is not running, though it may still be prepared.
UInt32 S(const Channel* c) { return Running(c) ? kSetLater : kSetNow; }
UInt32 G(bool now) { return now ? kGetNow : kGetLater; }

bool IsRecord(const Row& row) { return row.propClass == kSGAudioPropClassRecordDevice; }
// Picks the context by the row's class. A row of the channel class gets null here, which CtxGet
// and CtxSet turn into kVYSGErrNoDevice, so those two suit device rows alone.
VYSGAudioContext Ctx(const Channel* c, const Row& row) {
    return IsRecord(row) ? c->recordContext : row.propClass == kSGAudioPropClassPreviewDevice ? c->previewContext
                                                                                              : nullptr;
}
VYSGAudioContext Ctx(const Channel* c, bool record) { return record ? c->recordContext : c->previewContext; }

// The size of a context property's value now (0 when it does not answer).
VYStatus CtxSize(VYSGAudioContext ctx, UInt32 id, UInt32* size) {
    *size = 0;
    if (!ctx) return kVYSGErrNoDevice;
    // The null buffer asks for the size without the value. Callers that ignore the error still get
    // a defined answer, because size was set to 0 first.
    return VYSGAudioContextGetProperty(ctx, id, size, nullptr);
}

// Gets write straight into the caller's buffer (checked to hold the info's size).
template <typename T>
VYStatus Put(Channel* c, const T& v) {
    // Copies sizeof v bytes with no check of its own. GetProperty has already refused a buffer
    // smaller than the row's info size, so the size in the table must be at least the size of the
    // type put here. The copy by memcpy also allows a buffer that is not aligned for T.
    std::memcpy(c->getBuffer, &v, sizeof v);
    c->getUsed = sizeof v;
    return kErrNone;
}
VYStatus PutBytes(Channel* c, const void* bytes, UInt32 size) {
    // Never writes past the caller's buffer: 48 stored bytes into a buffer of 32 give 32 bytes and
    // getUsed 32. With nothing stored, the copy is skipped and getUsed is 0.
    const UInt32 n = size < c->getBufferSize ? size : c->getBufferSize;
    if (n) std::memcpy(c->getBuffer, bytes, n);
    c->getUsed = n;
    return kErrNone;
}
// A context get of the row's ID into the caller's buffer.
VYStatus CtxGetAs(Channel* c, VYSGAudioContext ctx, UInt32 id) {
    if (!ctx) return kVYSGErrNoDevice;
    // The size goes in as the room in the buffer and comes back as the bytes written. On an error
    // getUsed keeps what GetProperty put there, but GetProperty does not report it then.
    UInt32 size = c->getBufferSize;
    const VYStatus err = VYSGAudioContextGetProperty(ctx, id, &size, c->getBuffer);
    if (err == kErrNone) c->getUsed = size;
    return err;
}
// Works for the rows whose ID the context knows under the same code. Rows that differ, such as
// "frmt" and "#frm", name the context's ID themselves through CtxGetAs.
VYStatus CtxGet(Channel* c, const Row& row, PropertyAnswer&) { return CtxGetAs(c, Ctx(c, row), row.propID); }
VYStatus CtxSet(Channel* c, const Row& row, ByteCount size, const void* value) {
    VYSGAudioContext ctx = Ctx(c, row);
    if (!ctx) return kVYSGErrNoDevice;
    return VYSGAudioContextSetProperty(ctx, row.propID, size, value);
}

// Release, change, prepare again as before: a failed release is returned with nothing changed; a failed
// change leaves the channel released.
template <typename F>
VYStatus Around(Channel* c, F change) {
    // Both roles are noted before the release, so that Prepare at the end gets the same pair the
    // channel had. An unprepared channel skips release and prepare and just runs the change.
    const bool prepared = HasChain(c);
    const Boolean forPreview = c->preparedForPreview, forRecord = c->preparedForRecord;
    if (prepared)
        if (VYStatus err = Release(c)) return err;
    if (VYStatus err = change()) return err;
    return prepared ? Prepare(c, forPreview, forRecord) : kErrNone;
}

template <typename T>
T Read(const void* value) {
    // The value comes from the caller as untyped bytes and may not be aligned for T, so it is
    // copied out instead of being read through a cast pointer.
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Replaces an owned block with a copy of value. A null value or size 0 clears the slot. The
// callers pass local copies of their typed pointer and its size and must write both back
// afterwards, since the channel's own fields are not touched here.
VYStatus StoreCopy(const void* value, UInt32 size, void** slot, UInt32* slotSize) {
    void* copy = nullptr;
    if (value && size) {
        copy = std::malloc(size);
        if (!copy) return kErrMemFull;
        std::memcpy(copy, value, size);
    }
    // The old block is freed after the copy is made. A failed allocation thus leaves the old value
    // in place, and value may even point into the old block.
    std::free(*slot);
    *slot = copy;
    *slotSize = copy ? size : 0;
    return kErrNone;
}

// ---- info procedures ------------------------------------------------------------------

VYStatus InfoS(Channel* c, PropertyInfo& i) {
    // Replaces the two set bits and keeps the row's other flags. For a running channel, a row with
    // flags 10 (set now 2, get now 8) becomes 9 (set later 1, get now 8).
    i.flags = (i.flags & ~(kSetLater | kSetNow)) | S(c);
    return kErrNone;
}

// ---- pnfo ----------------------------------------------------------------------------

VYStatus GetList(Channel* c, const Row&, PropertyAnswer&);

// ---- devices ---------------------------------------------------------------------------

VYStatus GetDeviceList(Channel* c, const Row&, PropertyAnswer&) {
    // The reference obtained here passes to the caller with the pointer that Put copies out, which
    // is why the row carries kRelease and nothing is released here.
    BKArrayRef list = nullptr;
    if (VYStatus err = VYCopyAudioDeviceListWithAttributes(&list, 0)) return err;
    return Put(c, list);
}
VYStatus GetDeviceAttributes(Channel* c, const Row& row, PropertyAnswer&) {
    VYSGAudioContext ctx = Ctx(c, row);
    if (!ctx) return kVYSGErrNoDevice;
    BKDictionaryRef d = nullptr;
    if (VYStatus err = VYSGAudioContextCopyDeviceAttributes(ctx, &d, 0)) return err;
    return Put(c, d);
}
VYStatus SetUID(Channel* c, const Row& row, ByteCount, const void* value) {
    BKStringRef uid = Read<BKStringRef>(value);
    // Checked before Around, so a null or wrongly typed value is refused without taking down a
    // prepared chain.
    if (!uid || BKGetTypeID(uid) != BKStringGetTypeID()) return kErrParam;
    return Around(c, [&] { return ChooseDevice(c, uid, IsRecord(row)); });
}
// Being alive means here that the role has a context. HandleDeadDevices empties the slot of a dead
// device, so the answer falls to 0 until another device is chosen.
VYStatus GetAlive(Channel* c, const Row& row, PropertyAnswer&) { return Put<UInt8>(c, Ctx(c, row) ? 1 : 0); }

// A device held by another process can be read now but set only later. With holder -1 (free) or
// this process's ID the flags are 8 + 256 + 2 = 266; with any other holder they are 8 + 256 + 1 =
// 265. Without a context the info itself fails, and so do the get and the set.
VYStatus InfoHog(Channel* c, bool record, PropertyInfo& i) {
    VYSGAudioContext ctx = Ctx(c, record);
    SInt32 holder = -1;
    UInt32 size = sizeof holder;
    if (!ctx) return kVYSGErrNoDevice;
    if (VYStatus err = VYSGAudioContextGetProperty(ctx, kVYSGAudioContextPropertyHogMode, &size, &holder)) return err;
    i.flags = kGetNow | kNotifies | ((holder == -1 || holder == static_cast<SInt32>(getpid())) ? kSetNow : kSetLater);
    return kErrNone;
}
VYStatus InfoRecordHog(Channel* c, PropertyInfo& i) {
    return InfoHog(c, true, i);
}
VYStatus InfoPreviewHog(Channel* c, PropertyInfo& i) {
    return InfoHog(c, false, i);
}
VYStatus SetHog(Channel* c, const Row& row, ByteCount, const void* value) {
    // The get and the set differ in form. The get gives the holder as a 4 byte number, while the
    // set takes a 4 byte number, reduces it to one byte of 0 or 1 and passes that byte to the
    // context.
    const UInt8 on = Read<SInt32>(value) != 0;
    return CtxSet(c, row, 1, &on);
}

VYStatus InfoInput(Channel* c, PropertyInfo& i) {
    UInt32 size = 0;
    // The size is asked for only to see whether the device has an input source at all. If the
    // context gives an error, the property's info fails with it.
    if (VYStatus err = CtxSize(c->recordContext, kVYSGAudioContextPropertyInputSource, &size)) return err;
    return InfoS(c, i);
}
VYStatus SetInput(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        if (!c->recordContext) return kVYSGErrNoDevice;
        if (VYStatus err = VYSGAudioContextSetProperty(c->recordContext, kVYSGAudioContextPropertyInputSource, 4, value))
            return err;
        // The device's format is read again after the change, since another source may come with
        // another format. This happens before Around prepares the chain, so the new chain does not
        // start from an old recordDeviceFormat.
        UInt32 size = sizeof c->recordDeviceFormat;
        return VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyFormat, &size,
                                           &c->recordDeviceFormat);
    });
}
VYStatus SetOutputSource(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        if (!c->previewContext) return kVYSGErrNoDevice;
        return VYSGAudioContextSetProperty(c->previewContext, kVYSGAudioContextPropertyOutputSource, 4, value);
    });
}
VYStatus InfoCtxSized(Channel* c, bool record, UInt32 id, PropertyInfo& i) {
    UInt32 size = 0;
    // An error is dropped on purpose: CtxSize leaves 0 in that case, so a role without a context
    // reports an empty list size rather than a failed info. The get still returns
    // kVYSGErrNoDevice.
    CtxSize(Ctx(c, record), id, &size);
    i.size = size;
    return kErrNone;
}
VYStatus InfoInputSources(Channel* c, PropertyInfo& i) {
    return InfoCtxSized(c, true, kVYSGAudioContextPropertyInputSources, i);
}
VYStatus InfoOutputSources(Channel* c, PropertyInfo& i) {
    return InfoCtxSized(c, false, kVYSGAudioContextPropertyOutputSources, i);
}

// ---- cookie, layouts, map ---------------------------------------------------------------

VYStatus InfoCookie(Channel* c, PropertyInfo& i) {
    i.size = c->cookieSize;
    // The flags are built anew instead of being taken from the row. Without a cookie the property
    // is readable later, and GetProperty answers kErrNotAvailableYet instead of an empty value.
    i.flags = S(c) | (c->cookie ? kGetNow : kGetLater);
    return kErrNone;
}
VYStatus GetCookie(Channel* c, const Row&, PropertyAnswer&) { return PutBytes(c, c->cookie, c->cookieSize); }
VYStatus SetCookie(Channel* c, const Row&, ByteCount size, const void* value) {
    return Around(c, [&] {
        const auto* bytes = static_cast<const UInt8*>(value);
        // The caller's bytes may hold the cookie inside something larger, so the part found by
        // offset and size is stored, not the whole value. A null value searches 0 bytes.
        const SGAudioCookieSpan span = SGAudioFindMagicCookie(bytes, value ? size : 0);
        // StoreCopy needs a void pointer to change, so the typed field goes through a local slot.
        // Both fields are written back even after an error, when they still hold the old cookie.
        void* slot = c->cookie;
        UInt32 slotSize = c->cookieSize;
        const VYStatus err = StoreCopy(bytes ? bytes + span.offset : nullptr, span.size, &slot, &slotSize);
        c->cookie = static_cast<UInt8*>(slot);
        c->cookieSize = slotSize;
        return err;
    });
}

VYStatus InfoDeviceLayout(Channel* c, bool record, PropertyInfo& i) {
    UInt32 size = 0;
    // Whether the context answers decides between readable now and readable later. A failed query
    // leaves size 0, so the info succeeds even for a role without a device.
    const bool answers = CtxSize(Ctx(c, record), kVYSGAudioContextPropertyChannelLayout, &size) == kErrNone;
    i.size = size;
    i.flags = S(c) | G(answers);
    return kErrNone;
}
VYStatus InfoRecordLayout(Channel* c, PropertyInfo& i) {
    return InfoDeviceLayout(c, true, i);
}
VYStatus InfoPreviewLayout(Channel* c, PropertyInfo& i) {
    return InfoDeviceLayout(c, false, i);
}
// Mixer coefficients belong to one arrangement of channels. The layout setters and the choice of a
// record device call this, so that old coefficients are not used with a new arrangement.
void ClearCoefficients(Channel* c) {
    std::free(c->mixerCoefficients);
    c->mixerCoefficients = nullptr;
    c->coefficientCount = 0;
}
VYStatus SetDeviceLayout(Channel* c, const Row& row, ByteCount size, const void* value) {
    return Around(c, [&] {
        if (IsRecord(row)) ClearCoefficients(c);
        // A null value is sent as size 0, whatever size the caller gave. SetProperty lets a null
        // through for "clay" because AnySize names it.
        VYStatus err = CtxSet(c, row, value ? size : 0, value);
        // The record device's layout now comes from the caller, so the mark that the channel set
        // it itself is taken away.
        if (IsRecord(row)) c->recordLayoutSetByChannel = 0;
        return err;
    });
}
VYStatus InfoChannelLayout(Channel* c, PropertyInfo& i) {
    // Size and flags follow the stored layout: with none, the size is 0 and the property is
    // readable later, not now.
    i.size = c->layoutSize;
    i.flags = S(c) | (c->layout ? kGetNow : kGetLater);
    return kErrNone;
}
VYStatus GetChannelLayout(Channel* c, const Row&, PropertyAnswer&) { return PutBytes(c, c->layout, c->layoutSize); }
VYStatus SetChannelLayout(Channel* c, const Row&, ByteCount size, const void* value) {
    return Around(c, [&] {
        void* slot = c->layout;
        UInt32 slotSize = c->layoutSize;
        // A null value or size 0 clears the channel's layout. The caller's layout also ends the
        // derived state, hence layoutDerived goes to 0 below.
        const VYStatus err = StoreCopy(value, value ? size : 0, &slot, &slotSize);
        c->layout = static_cast<AudioChannelLayout*>(slot);
        c->layoutSize = slotSize;
        ClearCoefficients(c);
        c->layoutDerived = 0;
        return err;
    });
}

VYStatus InfoMap(Channel* c, PropertyInfo& i) {
    UInt32 size = c->channelMapSize;
    // The channel's own map comes first, and the context's map is asked for only when there is
    // none. GetMap chooses in the same order, so the size reported here belongs to the map that is
    // returned.
    if (size == 0) CtxSize(c->recordContext, kVYSGAudioContextPropertyChannelMap, &size);
    i.size = size;
    return InfoS(c, i);
}
VYStatus GetMap(Channel* c, const Row& row, PropertyAnswer& a) {
    if (c->channelMapSize) return PutBytes(c, c->channelMap, c->channelMapSize);
    return CtxGet(c, row, a);
}
VYStatus SetOutputFormat(Channel* c, const AudioStreamBasicDescription& f);
VYStatus SetMap(Channel* c, const Row&, ByteCount size, const void* value) {
    // Only whole entries.
    const UInt32 bytes = value ? size / 4 * 4 : 0;
    // The map is stored first and then given to the context, whose format is read again. If the
    // output format follows the device, it is worked out anew as well. An error on the way leaves
    // the steps before it done and the channel released.
    return Around(c, [&] {
        void* slot = c->channelMap;
        UInt32 slotSize = c->channelMapSize;
        if (VYStatus err = StoreCopy(value, bytes, &slot, &slotSize)) return err;
        c->channelMap = static_cast<SInt32*>(slot);
        c->channelMapSize = slotSize;
        // Without a record context the map is just kept in the channel.
        if (!c->recordContext) return kErrNone;
        if (VYStatus err =
                VYSGAudioContextSetProperty(c->recordContext, kVYSGAudioContextPropertyChannelMap, bytes, value))
            return err;
        UInt32 fsize = sizeof c->recordDeviceFormat;
        // The map can change the number of channels the context delivers, so the format the chain
        // is built from is read again before Around prepares it.
        if (VYStatus err = VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyFormat, &fsize,
                                                       &c->recordDeviceFormat))
            return err;
        if (c->formatFollowsDevice) {
            // The output format is rebuilt from the device's physical format, not from the old
            // output format, so the effect of an earlier map does not carry over.
            AudioStreamBasicDescription f{};
            UInt32 psize = sizeof f;
            if (VYStatus err =
                    VYSGAudioContextGetProperty(c->recordContext, kVYSGAudioContextPropertyPhysicalFormat, &psize, &f))
                return err;
            StreamBasicDescriptionSetMovieSafe(&f);
            // Each map entry is 4 bytes and stands for one channel. A value of 10 bytes is cut to
            // 8 and gives 2 channels. With an empty map the device's own channel count stays.
            if (bytes) f.mChannelsPerFrame = bytes / 4;
            if (f.mFormatID == kSonorelFormatLinearPCM) {
                // The sizes follow the count.
                f.mBytesPerFrame = f.mBytesPerPacket = 0;
            }
            FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0);
            if (VYStatus err = SetOutputFormat(c, f)) return err;
            // SetOutputFormat ends the following state through ChangeOutputFormat, as it would for
            // a format chosen by the caller. It is switched on again here, because this format
            // still came from the device.
            c->formatFollowsDevice = 1;
        }
        return kErrNone;
    });
}

// ---- formats --------------------------------------------------------------------------

VYStatus GetDeviceFormat(Channel* c, const Row& row, PropertyAnswer&) {
    // The context keeps two formats. The property shows the physical one, while recordDeviceFormat
    // holds the other, so CtxGet with the row's own ID would not do.
    return CtxGetAs(c, Ctx(c, row), kVYSGAudioContextPropertyPhysicalFormat);
}
VYStatus SetDeviceFormat(Channel* c, const Row& row, ByteCount, const void* value) {
    return Around(c, [&] {
        VYSGAudioContext ctx = Ctx(c, row);
        if (!ctx) return kVYSGErrNoDevice;
        if (VYStatus err = VYSGAudioContextSetProperty(ctx, kVYSGAudioContextPropertyPhysicalFormat,
                                                       sizeof(AudioStreamBasicDescription), value))
            return err;
        // For the preview device nothing is kept in the channel. For the record device the
        // context's resulting format is read back, since it need not equal the physical format
        // just set.
        if (!IsRecord(row)) return kErrNone;
        UInt32 size = sizeof c->recordDeviceFormat;
        if (VYStatus err =
                VYSGAudioContextGetProperty(ctx, kVYSGAudioContextPropertyFormat, &size, &c->recordDeviceFormat))
            return err;
        // Marks the format as the caller's own choice. ChooseDevice puts the mark back to 0 when
        // another record device is taken.
        c->recordFormatSetExplicitly = 1;
        return kErrNone;
    });
}
VYStatus GetOutputFormat(Channel* c, const Row&, PropertyAnswer&) { return Put(c, c->outputFormat); }

// Compares field by field and leaves mReserved out, so two formats that differ in that field alone
// count as the same and cause no change and no notification.
bool SameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
           a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
           a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
           a.mBitsPerChannel == b.mBitsPerChannel;
}

// The output format's change itself (inside a release and prepare when the channel is prepared).
VYStatus ChangeOutputFormat(Channel* c, const AudioStreamBasicDescription& f, bool* changed) {
    *changed = false;
    // The check for a movie-safe format is made only for a real change. Setting the present format
    // again succeeds at once and reports changed as false.
    if (!SameFormat(f, c->outputFormat)) {
        if (!StreamBasicDescriptionIsMovieSafe(f)) return kErrFormatUnsupported;
        c->outputFormat = f;
        *changed = true;
    }
    // Reached even when the format is the same. A caller who sets the present format has fixed it,
    // and a later SetMap no longer rewrites it from the device.
    c->formatFollowsDevice = 0;
    return kErrNone;
}
// Changes and notifies without a release of its own. SetMap calls it inside an Around already, and
// a second one there would be nested in the first. The row's setter is SetOutputFormatRow, which
// adds the release and prepare.
VYStatus SetOutputFormat(Channel* c, const AudioStreamBasicDescription& f) {
    bool changed = false;
    if (VYStatus err = ChangeOutputFormat(c, f, &changed)) return err;
    if (changed) Notify(c, kSGAudioPropClassChannel, FourCC("frmt"));
    return kErrNone;
}
VYStatus SetOutputFormatRow(Channel* c, const Row&, ByteCount, const void* value) {
    const auto f = Read<AudioStreamBasicDescription>(value);
    bool changed = false;
    const VYStatus err = Around(c, [&] { return ChangeOutputFormat(c, f, &changed); });
    // Listeners are told after the channel is prepared again, and not at all if that failed,
    // although the new format is stored by then.
    if (changed && err == kErrNone) Notify(c, kSGAudioPropClassChannel, FourCC("frmt"));
    return err;
}
VYStatus InfoDeviceFormats(Channel* c, bool record, PropertyInfo& i) {
    UInt32 size = 0;
    // A role without a context gives size 0 and a successful info; the get then returns
    // kVYSGErrNoDevice.
    CtxSize(Ctx(c, record), kVYSGAudioContextPropertyPhysicalFormats, &size);
    i.size = size;
    return kErrNone;
}
VYStatus InfoRecordFormats(Channel* c, PropertyInfo& i) {
    return InfoDeviceFormats(c, true, i);
}
VYStatus InfoPreviewFormats(Channel* c, PropertyInfo& i) {
    return InfoDeviceFormats(c, false, i);
}
VYStatus GetDeviceFormats(Channel* c, const Row& row, PropertyAnswer&) {
    return CtxGetAs(c, Ctx(c, row), kVYSGAudioContextPropertyPhysicalFormats);
}

// ---- sound descriptions -------------------------------------------------------------

// The first (or, with `last`, the last) format the format and cookie decode as, with its layout tag; the
// format itself and tag 0 when the list cannot be had.
VYStatus MostOrLeastCompatibleFormat(const AudioStreamBasicDescription* format, const void* cookie, UInt32 cookieSize,
                                     AudioStreamBasicDescription* outFormat, AudioChannelLayoutTag* outTag,
                                     bool last) {
    if (!format || !outFormat || !outTag) return kErrParam;
    *outFormat = *format;
    *outTag = 0;
    // The cookie is part of the question, because one format and its cookie can decode as several
    // formats, listed in order.
    const SonorelFormatInfo info{*format, cookie, cookieSize};
    UInt32 size = 0;
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &size) != kErrNone ||
        size < sizeof(SonorelFormatListItem))
        return kErrNone;
    // The room is rounded down to whole items, and size is set to match before the second call.
    std::vector<SonorelFormatListItem> items(size / sizeof(SonorelFormatListItem));
    size = static_cast<UInt32>(items.size() * sizeof(SonorelFormatListItem));
    if (AudioFormatGetProperty(kSonorelFormatProperty_FormatList, sizeof info, &info, &size, items.data()) !=
            kErrNone ||
        size < sizeof(SonorelFormatListItem))
        return kErrNone;
    // The last item is found from the size the second call returned, not from the room made for
    // it. With room for 4 items and 3 returned, the index is 3 - 1 = 2.
    const SonorelFormatListItem& pick = last ? items[size / sizeof(SonorelFormatListItem) - 1] : items[0];
    *outFormat = pick.mASBD;
    *outTag = pick.mChannelLayoutTag;
    return kErrNone;
}
// Tag 0 is also what MostOrLeastCompatibleFormat gives when it has no list. The second test drops
// tags whose upper 16 bits are all set: 0xFFFF0002 is refused, 0x00650002 is taken.
bool UsableTag(AudioChannelLayoutTag tag) { return tag != 0 && (tag >> 16) != 0xFFFF; }

VYStatus GetSoundDescription(Channel* c, const Row&, PropertyAnswer&) {
    AudioStreamBasicDescription f{};
    AudioChannelLayoutTag tag = 0;
    // The result is not checked, because with valid pointers the function falls back to the output
    // format and tag 0. The last format of the list is taken here, while SetSoundDescription takes
    // the first.
    MostOrLeastCompatibleFormat(&c->outputFormat, c->cookie, c->cookieSize, &f, &tag, true);
    const AudioChannelLayout* layout = c->layout;
    UInt32 layoutSize = c->layoutSize;
    AudioChannelLayout tagged[2] = {};  // 32 bytes: one description's room
    // A usable tag from the format list goes before the channel's own layout. The temporary layout
    // carries nothing but the tag; its other fields stay 0.
    if (UsableTag(tag)) {
        tagged[0].mChannelLayoutTag = tag;
        layout = tagged;
        layoutSize = SonorelChannelLayoutSize(1);
    }
    SoundDescriptionHandle h = nullptr;
    if (VYStatus err = VYSoundDescriptionCreate(&f, layout, layoutSize, c->cookie, c->cookieSize,
                                                kSoundDescriptionKindMovieLowest, &h))
        return err;
    // The new handle passes to the caller, who has to dispose of it; the row carries kRelease for
    // that reason.
    return Put(c, h);
}
// A property of the description's 'sdes' class as a new block (null and size 0 when it has none).
void* CopyDescriptionProperty(SoundDescriptionHandle h, OSType id, UInt32* outSize) {
    *outSize = 0;
    UInt32 size = 0, flags = 0;
    // A missing property, an error and an empty value all look alike to the caller: null with size
    // 0. SetSoundDescription relies on this to clear what the description does not have.
    if (VYSoundDescriptionGetPropertyInfo(h, FourCC("sdes"), id, &size, &flags) != kErrNone || size == 0) return nullptr;
    void* bytes = std::malloc(size);
    if (!bytes) return nullptr;
    UInt32 used = 0;
    if (VYSoundDescriptionGetProperty(h, FourCC("sdes"), id, size, bytes, &used) != kErrNone) {
        std::free(bytes);
        return nullptr;
    }
    *outSize = used;
    // The block comes from malloc and belongs to the caller, who must free it.
    return bytes;
}
VYStatus SetSoundDescription(Channel* c, const Row&, ByteCount, const void* value) {
    auto h = Read<SoundDescriptionHandle>(value);
    if (!h) return kErrParam;
    AudioStreamBasicDescription f{};
    UInt32 used = 0;
    // The format is the one part that must be there. It is read before the two blocks are
    // allocated, so this early return has nothing to free.
    if (VYStatus err = VYSoundDescriptionGetProperty(h, FourCC("sdes"), FourCC("asbd"), sizeof f, &f, &used)) return err;
    UInt32 cookieSize = 0, layoutSize = 0;
    void* cookie = CopyDescriptionProperty(h, FourCC("kuki"), &cookieSize);
    auto* layout = static_cast<AudioChannelLayout*>(CopyDescriptionProperty(h, FourCC("clay"), &layoutSize));
    AudioStreamBasicDescription chosen{};
    AudioChannelLayoutTag tag = 0;
    MostOrLeastCompatibleFormat(&f, cookie, cookieSize, &chosen, &tag, false);
    AudioChannelLayout tagged[2] = {};
    const AudioChannelLayout* useLayout = layout;
    UInt32 useSize = layoutSize;
    // The list's tag replaces the description's layout when that layout is missing, shorter than
    // its header or of another tag. The size test stands before the tag test so that a short block
    // is not read as a layout.
    if (UsableTag(tag) && (!layout || layoutSize < kSonorelChannelLayoutHeaderSize || layout->mChannelLayoutTag != tag)) {
        tagged[0].mChannelLayoutTag = tag;
        useLayout = tagged;
        useSize = SonorelChannelLayoutSize(1);
    }
    // The three parts go through SetProperty, so each gets the usual checks and its own release
    // and prepare. The first error stops the rest, and parts already set stay set. A missing
    // cookie or layout arrives as null with size 0 and clears the channel's own.
    VYStatus err = SetProperty(c, kSGAudioPropClassChannel, FourCC("frmt"), sizeof chosen, &chosen);
    if (!err) err = SetProperty(c, kSGAudioPropClassChannel, FourCC("kuki"), cookieSize, cookie);
    if (!err) err = SetProperty(c, kSGAudioPropClassChannel, FourCC("clay"), useSize, useLayout);
    std::free(cookie);
    std::free(layout);
    return err;
}

// ---- settings (sg_audio_settings.cpp) ---------------------------------------------------

VYStatus GetSettings(Channel* c, const Row&, PropertyAnswer&) {
    // The settings are made of other gets, which use the get buffer: keep the caller's.
    void* buffer = c->getBuffer;
    const ByteCount size = c->getBufferSize;
    UserData settings = nullptr;
    // The gets made inside end by setting getBuffer to null, as GetProperty does. Without the two
    // lines that put the caller's buffer back, the Put below would write through null.
    const VYStatus err = PanelGetSettings(c, &settings, static_cast<int32_t>(0x80000000u));
    c->getBuffer = buffer;
    c->getBufferSize = size;
    if (err) return err;
    return Put(c, settings);
}
VYStatus SetSettings(Channel* c, const Row&, ByteCount, const void* value) {
    return SetSettingsInternal(c, Read<UserData>(value), 0, true);
}

// ---- metering and levels -----------------------------------------------------------------

VYStatus GetRecordMetering(Channel* c, const Row&, PropertyAnswer&) { return Put<UInt8>(c, c->recordMetering); }
VYStatus SetRecordMetering(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        // The flag is stored as exactly 0 or 1. The change is made between release and prepare, so
        // a prepared chain is built again with the new state.
        c->recordMetering = *static_cast<const UInt8*>(value) ? 1 : 0;
        return kErrNone;
    });
}
VYStatus GetChannelMetering(Channel* c, const Row&, PropertyAnswer&) { return Put<UInt8>(c, c->channelMetering); }
VYStatus SetChannelMetering(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        c->channelMetering = *static_cast<const UInt8*>(value) ? 1 : 0;
        return kErrNone;
    });
}
VYStatus InfoPreviewMetering(Channel* c, PropertyInfo& i) {
    UInt32 size = 0;
    // The flags are written as sums: 10 is get now (8) and set now (2), 5 is get later (4) and set
    // later (1). The preview context does the metering, so its answer decides for both.
    i.flags = CtxSize(c->previewContext, kVYSGAudioContextPropertyMetering, &size) == kErrNone ? 10 : 5;
    return kErrNone;
}
VYStatus SetPreviewMetering(Channel* c, const Row& row, ByteCount, const void* value) {
    return Around(c, [&] { return CtxSet(c, row, 1, value); });
}

VYStatus InfoRecordLevels(Channel* c, PropertyInfo& i) {
    // One 4 byte Float32 for each channel, so a stereo device gives 8. GetLevels takes its count
    // from the same format, which keeps its writes inside the size GetProperty has checked.
    i.size = 4 * c->recordDeviceFormat.mChannelsPerFrame;
    // Levels exist only while the channel runs with metering on. Otherwise the property is
    // readable later and GetLevels is not reached.
    i.flags = c->recordMetering && Running(c) ? kGetNow : kGetLater;
    return kErrNone;
}
VYStatus InfoChannelLevels(Channel* c, PropertyInfo& i) {
    // As for the record levels, but counted by the mixer's output, which can have another number
    // of channels than the device.
    i.size = 4 * c->mixerOutputFormat.mChannelsPerFrame;
    i.flags = c->channelMetering && Running(c) ? kGetNow : kGetLater;
    return kErrNone;
}
VYStatus InfoPreviewLevels(Channel* c, UInt32 id, PropertyInfo& i) {
    UInt32 size = 0;
    // The preview levels are kept by the context, so its answer decides, without a look at whether
    // the channel runs.
    i.flags = CtxSize(c->previewContext, id, &size) == kErrNone ? kGetNow : kGetLater;
    i.size = size;
    return kErrNone;
}
VYStatus InfoPreviewPeak(Channel* c, PropertyInfo& i) {
    return InfoPreviewLevels(c, kVYSGAudioContextPropertyPeakHoldLevel, i);
}
VYStatus InfoPreviewAverage(Channel* c, PropertyInfo& i) {
    return InfoPreviewLevels(c, kVYSGAudioContextPropertyAveragePower, i);
}
VYStatus GetLevels(Channel* c, const Row& row, PropertyAnswer&) {
    const bool record = IsRecord(row);
    const bool peak = row.propID == FourCC("phlv");
    // The record levels are read before the mix, one for each mixer input element; the channel's
    // levels are read after it, one for each output element. The preview rows do not come here, as
    // they use CtxGet.
    const UInt32 n = record ? c->recordDeviceFormat.mChannelsPerFrame : c->mixerOutputFormat.mChannelsPerFrame;
    const SonorelUnitParameterID id = record ? (peak ? kMatrixMixerParamPrePeakHoldLevel : kMatrixMixerParamPreAveragePower)
                                             : (peak ? kMatrixMixerParamPostPeakHoldLevel
                                                     : kMatrixMixerParamPostAveragePower);
    auto* out = static_cast<Float32*>(c->getBuffer);
    for (UInt32 e = 0; e < n; ++e) {
        Float32 v = 0.0f;
        if (VYStatus err = MixerGetParameter(c, id, record ? kSonorelUnitScopeInput : kSonorelUnitScopeOutput, e, &v))
            return err;
        // Copied bytewise because the caller's buffer may not be aligned for Float32.
        std::memcpy(out + e, &v, sizeof v);
    }
    c->getUsed = 4 * n;
    return kErrNone;
}

// ---- gains ------------------------------------------------------------------------------

VYStatus GetMasterGain(Channel* c, const Row&, PropertyAnswer&) { return Put(c, c->masterGain); }
VYStatus SetMasterGain(Channel* c, const Row&, ByteCount, const void* value) {
    const auto g = Read<Float32>(value);
    // A negative gain becomes 0 and there is no upper limit: -0.5 is stored as 0, 2.0 stays 2.0.
    // The gain goes straight to the mixer without a release, and the row has no info procedure
    // that forbids it while running.
    c->masterGain = g < 0.0f ? 0.0f : g;
    return SetMixerVolumes(c, FourCC("mgan"));
}
VYStatus GetPreviewGain(Channel* c, const Row& row, PropertyAnswer& a) {
    // Without a preview device the gain reads as 0 rather than failing, and SetPreviewGain accepts
    // a value and drops it. Both keep the property usable for a channel that has no preview.
    if (!c->previewContext) return Put(c, 0.0f);
    return CtxGet(c, row, a);
}
VYStatus SetPreviewGain(Channel* c, const Row& row, ByteCount, const void* value) {
    if (!c->previewContext) return kErrNone;
    return CtxSet(c, row, 4, value);
}
// The device's gains: readable when the context answers, settable when a set without a value passes.
VYStatus InfoRecordGain(Channel* c, UInt32 id, PropertyInfo& i) {
    VYSGAudioContext ctx = c->recordContext;
    UInt32 size = 0;
    // The flags start empty and each test adds its own bit. A device with neither gain ends with
    // 0, on which GetProperty returns kErrPropertyNotifyUnsupported and SetProperty
    // kErrPropertyReadOnly.
    i.flags = 0;
    if (CtxSize(ctx, id, &size) == kErrNone) {
        i.flags |= kGetNow;
        // Only the channel gains vary in size; the master gain keeps the 4 bytes of its row.
        if (id == FourCC("cgan")) i.size = size;
    }
    if (ctx && VYSGAudioContextSetProperty(ctx, id, 0, nullptr) == kErrNone) i.flags |= kSetNow;
    return kErrNone;
}
VYStatus InfoRecordMasterGain(Channel* c, PropertyInfo& i) {
    return InfoRecordGain(c, FourCC("mgan"), i);
}
VYStatus InfoRecordChannelGains(Channel* c, PropertyInfo& i) {
    i.size = 0;
    return InfoRecordGain(c, FourCC("cgan"), i);
}

VYStatus InfoChannelGains(Channel* c, PropertyInfo& i) {
    // One gain for each channel of the record device. SetProperty compares a set with this size
    // too, so a list with fewer gains than the device has channels is refused.
    i.size = 4 * c->recordDeviceFormat.mChannelsPerFrame;
    return kErrNone;
}
VYStatus GetChannelGains(Channel* c, const Row&, PropertyAnswer&) {
    const UInt32 n = c->getBufferSize / 4;
    auto* out = static_cast<UInt8*>(c->getBuffer);
    for (UInt32 k = 0; k < n; ++k) {
        // Channels beyond the stored gains count as 1.0. With one stored gain of 0.5 and a buffer
        // of 8 bytes the answer is 0.5 and 1.0. The count comes from the buffer, so a larger
        // buffer is filled up with 1.0.
        const Float32 g = k < c->inputGainCount ? c->inputGains[k] : 1.0f;
        std::memcpy(out + 4 * k, &g, 4);
    }
    c->getUsed = 4 * n;
    return kErrNone;
}
VYStatus SetChannelGains(Channel* c, const Row&, ByteCount size, const void* value) {
    void* slot = c->inputGains;
    UInt32 slotSize = c->inputGainCount * 4;
    // Whole gains only: 10 bytes are cut to 8, which is two gains. If the copy fails, the old
    // gains remain and the mixer is not touched.
    if (VYStatus err = StoreCopy(value, value ? size / 4 * 4 : 0, &slot, &slotSize)) return err;
    c->inputGains = static_cast<float*>(slot);
    c->inputGainCount = slotSize / 4;
    return SetMixerVolumes(c, FourCC("cgan"));
}
VYStatus InfoPreviewChannelGains(Channel* c, PropertyInfo& i) {
    UInt32 size = 0;
    CtxSize(c->previewContext, kVYSGAudioContextPropertyChannelGains, &size);
    i.size = size;
    return kErrNone;
}
VYStatus GetPreviewChannelGains(Channel* c, const Row& row, PropertyAnswer& a) {
    if (!c->previewContext) {
        // GetProperty filled getUsed with the info size beforehand, so an empty answer has to set
        // it to 0 itself.
        c->getUsed = 0;
        return kErrNone;
    }
    return CtxGet(c, row, a);
}
VYStatus SetPreviewChannelGains(Channel* c, const Row& row, ByteCount size, const void* value) {
    if (!c->previewContext) return kErrNone;
    return CtxSet(c, row, size, value);
}
VYStatus GetDecibels(Channel* c, const Row& row, PropertyAnswer&) {
    if (IsRecord(row)) return CtxGetAs(c, c->recordContext, kVYSGAudioContextPropertyGainInDecibels);
    // For the preview and channel rows the buffer is input as well as output: the caller puts a
    // linear gain in and gets decibels back. 1.0 gives 0, 0.5 gives about -6.02, and a gain of 0
    // gives minus infinity. The record row ignores the input and asks the device.
    const auto g = Read<Float32>(c->getBuffer);
    return Put(c, static_cast<Float32>(20.0 * std::log10(static_cast<double>(g))));
}

VYStatus InfoCoefficients(Channel* c, PropertyInfo& i) {
    i.size = 4 * c->coefficientCount;
    // 10 is get now (8) and set now (2); 6 is get later (4) and set now (2). Coefficients can thus
    // be set at any time but read only once there are some.
    i.flags = c->mixerCoefficients ? 10 : 6;
    return kErrNone;
}
VYStatus GetCoefficients(Channel* c, const Row&, PropertyAnswer&) {
    return PutBytes(c, c->mixerCoefficients, 4 * c->coefficientCount);
}
VYStatus SetCoefficients(Channel* c, const Row&, ByteCount size, const void* value) {
    void* slot = c->mixerCoefficients;
    UInt32 slotSize = c->coefficientCount * 4;
    // Cut to whole 4 byte coefficients, as with the gains. The mixer gets them at once, without a
    // release of the chain.
    if (VYStatus err = StoreCopy(value, value ? size / 4 * 4 : 0, &slot, &slotSize)) return err;
    c->mixerCoefficients = static_cast<float*>(slot);
    c->coefficientCount = slotSize / 4;
    return SetMixerVolumes(c, FourCC("mixc"));
}

// ---- play-through, chunks, files, callbacks ---------------------------------------------

VYStatus SetHardware(Channel* c, const Row& row, ByteCount, const void* value) {
    // Hardware play-through needs record and preview on the same device. For any other pair the
    // set is accepted and dropped, which agrees with ChooseDevice switching play-through off for
    // two different devices.
    if (!c->recordContext || !c->previewContext || !VYDataObjectEqual(c->recordContext, c->previewContext))
        return kErrNone;
    return Around(c, [&] { return CtxSet(c, row, 1, value); });
}
VYStatus GetChunk(Channel* c, const Row&, PropertyAnswer&) { return Put(c, c->chunkDuration); }
VYStatus SetChunk(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        // Changed between release and prepare, so a prepared chain is built with the new duration.
        c->chunkDuration = Read<Float32>(value);
        return kErrNone;
    });
}
VYStatus GetLatency(Channel* c, const Row&, PropertyAnswer&) { return Put(c, c->softLatency); }
VYStatus SetLatency(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        c->softLatency = Read<Float32>(value);
        return kErrNone;
    });
}

VYStatus EnsureNativeFile(Channel* c) {
    // Made on first use, so a channel whose file type and path were never set has no record.
    // Getters that read it depend on their info procedures to keep them away until then.
    if (c->nativeFile) return kErrNone;
    // Allocated as the audio context's own records are: its list disposal frees it.
    c->nativeFile = new (std::nothrow) VYSGNativeAudioFile{};
    return c->nativeFile ? kErrNone : kErrMemFull;
}
VYStatus InfoFileType(Channel* c, PropertyInfo& i) {
    // The type counts as readable once it is not 0. GetFileType follows nativeFile without a test,
    // and this later flag is what stops GetProperty from calling it while there is no record.
    i.flags = S(c) | G(c->nativeFile && c->nativeFile->fileType != 0);
    return kErrNone;
}
VYStatus GetFileType(Channel* c, const Row&, PropertyAnswer&) { return Put<UInt32>(c, c->nativeFile->fileType); }
VYStatus SetFileType(Channel* c, const Row&, ByteCount, const void* value) {
    return Around(c, [&] {
        if (VYStatus err = EnsureNativeFile(c)) return err;
        c->nativeFile->fileType = Read<UInt32>(value);
        return kErrNone;
    });
}
VYStatus InfoFilePath(Channel* c, PropertyInfo& i) {
    // Here too the get flag protects the getter: GetFilePath copies the path without testing for
    // null.
    i.flags = S(c) | kRelease | G(c->nativeFile && c->nativeFile->path);
    return kErrNone;
}
VYStatus GetFilePath(Channel* c, const Row&, PropertyAnswer&) {
    // The caller gets a copy of its own to release, so a later SetFilePath does not affect it.
    BKStringRef copy = BKStringCreateCopy(nullptr, c->nativeFile->path);
    if (!copy) return kErrMemFull;
    return Put(c, copy);
}
VYStatus SetFilePath(Channel* c, const Row&, ByteCount, const void* value) {
    const auto path = Read<BKStringRef>(value);
    // Null is allowed and clears the path. A value of another type is refused before the chain is
    // released.
    if (path && BKGetTypeID(path) != BKStringGetTypeID()) return kErrParam;
    return Around(c, [&] {
        if (VYStatus err = EnsureNativeFile(c)) return err;
        BKRelease(c->nativeFile->path);
        // Set to null right after the release, so that a failed copy below leaves no path instead
        // of a pointer to a released string.
        c->nativeFile->path = nullptr;
        if (path) {
            c->nativeFile->path = BKStringCreateCopy(nullptr, path);
            if (!c->nativeFile->path) return kErrMemFull;
        }
        return kErrNone;
    });
}

VYStatus InfoCodecSettings(Channel* c, PropertyInfo& i) {
    // The flags replace the row's, so kRelease and kObject have to be named again here or the
    // caller would not learn that the array is to be released.
    i.flags = S(c) | kRelease | kObject | (c->codecSettings ? kGetNow : kGetLater);
    return kErrNone;
}
VYStatus GetCodecSettings(Channel* c, const Row&, PropertyAnswer&) {
    return Put(c, c->codecSettings ? static_cast<BKArrayRef>(BKRetain(c->codecSettings)) : nullptr);
}
VYStatus SetCodecSettings(Channel* c, const Row&, ByteCount size, const void* value) {
    // SetProperty does not check the size for this ID, so it is checked here before the pointer is
    // read. A null value or any other size counts as no settings and clears the stored ones.
    const BKArrayRef settings = value && size == kPtr ? Read<BKArrayRef>(value) : nullptr;
    if (settings && BKGetTypeID(settings) != BKArrayGetTypeID()) return kErrParam;
    return Around(c, [&] {
        BKRelease(c->codecSettings);
        c->codecSettings = settings ? static_cast<BKArrayRef>(BKRetain(settings)) : nullptr;
        return kErrNone;
    });
}

int CallbackIndex(ComponentPropertyID id) {
    // The table sends four IDs here; the last, "cv_c", is the one left over for kPostConversion. A
    // new callback row needs its own case, or it would share that slot.
    return id == FourCC("_mxc") ? kPreMix : id == FourCC("mx_c") ? kPostMix : id == FourCC("_cvc") ? kPreConversion : kPostConversion;
}
VYStatus GetCallback(Channel* c, const Row& row, PropertyAnswer&) { return Put(c, c->callbacks[CallbackIndex(row.propID)]); }
VYStatus SetCallback(Channel* c, const Row& row, ByteCount, const void* value) {
    // The record is stored by value and without a release and prepare, and a record of zeros takes
    // the callback away in the stored state.
    c->callbacks[CallbackIndex(row.propID)] = Read<SGAudioCallbackRecord>(value);
    return kErrNone;
}
VYStatus InfoCallbackFormat(Channel* c, PropertyInfo& i) {
    // The formats can be read only while there is a chain, since they describe what flows through
    // it.
    i.flags = G(HasChain(c));
    return kErrNone;
}
VYStatus GetCallbackFormat(Channel* c, const Row& row, PropertyAnswer&) {
    const ComponentPropertyID id = row.propID;
    // "_mcf" gives the format before the mix and "c_cf" the one after conversion. The two IDs
    // left, "m_cf" and "_ccf", share the mixer's output format, as the same audio leaves the mixer
    // and enters the conversion.
    return Put(c, id == FourCC("_mcf") ? c->recordDeviceFormat : id == FourCC("c_cf") ? c->outputFormat : c->mixerOutputFormat);
}
// The counter is atomic, so it can be read here while another thread counts.
VYStatus GetDropped(Channel* c, const Row&, PropertyAnswer&) { return Put<UInt32>(c, c->droppedPackets.load()); }

// ---- the table --------------------------------------------------------------------------

constexpr UInt32 kBkst = FourCC("bkst"), kBkar = FourCC("bkar"), kBkdr = FourCC("bkdr"), kBkdt = FourCC("bkdt"), kSing = FourCC("sing"),
                 kSinN = FourCC("sin#"), kLngN = FourCC("lng#"), kLong = FourCC("long"), kCode = FourCC("code"), kBool = FourCC("bool"),
                 kAsbd = FourCC("asbd"), kAbdN = FourCC("abd#"), kAclo = FourCC("aclo"), kOpaq = FourCC("opaq"), kUdat = FourCC("udat"),
                 kSnds = FourCC("snds"), kSgac = FourCC("sgac");
// Rows whose settable state is S carry kSetNow here; their info procedure gives S.
constexpr UInt32 kSRead = kSetNow | kGetNow;
constexpr ByteCount kFmt = sizeof(AudioStreamBasicDescription);

// clang-format off
constexpr Row kRows[] = {
    Row::Make("pnfo", "list", kBkdt, kPtr, kGetNow | kRelease | kObject, GetList),
    Row::Make("audo", "#dva", kBkar, kPtr, kGetNow | kRelease | kObject | kNotifies, GetDeviceList),
    Row::Make("audr", "deva", kBkdr, kPtr, kGetNow | kRelease | kObject, GetDeviceAttributes),
    Row::Make("audp", "deva", kBkdr, kPtr, kGetNow | kRelease | kObject, GetDeviceAttributes),
    Row::Make("audr", "uid ", kBkst, kPtr, kSRead | kRelease | kObject, CtxGet, SetUID).If(InfoS),
    Row::Make("audp", "uid ", kBkst, kPtr, kSRead | kRelease | kObject, CtxGet, SetUID).If(InfoS),
    Row::Make("audr", "aliv", kBool, 1, kGetNow | kNotifies, GetAlive),
    Row::Make("audp", "aliv", kBool, 1, kGetNow | kNotifies, GetAlive),
    Row::Make("audr", "hogg", kLong, 4, kSRead | kNotifies, CtxGet, SetHog).If(InfoRecordHog),
    Row::Make("audp", "hogg", kLong, 4, kSRead | kNotifies, CtxGet, SetHog).If(InfoPreviewHog),
    Row::Make("audr", "used", kBool, 1, kGetNow | kNotifies, CtxGet),
    Row::Make("audp", "used", kBool, 1, kGetNow | kNotifies, CtxGet),
    Row::Make("audr", "inpt", kCode, 4, kSRead | kNotifies, CtxGet, SetInput).If(InfoInput),
    Row::Make("audr", "#inp", kBkar, 0, kGetNow | kRelease | kObject | kNotifies, CtxGet).If(InfoInputSources),
    Row::Make("audp", "otpt", kCode, 4, kSRead | kNotifies, CtxGet, SetOutputSource).If(InfoS),
    Row::Make("audp", "#otp", kBkar, 0, kGetNow | kRelease | kObject | kNotifies, CtxGet).If(InfoOutputSources),
    Row::Make("audo", "kuki", kOpaq, 0, kSRead, GetCookie, SetCookie).If(InfoCookie),
    Row::Make("audr", "clay", kAclo, 0, kSRead, CtxGet, SetDeviceLayout).If(InfoRecordLayout),
    Row::Make("audp", "clay", kAclo, 0, kSRead, CtxGet, SetDeviceLayout).If(InfoPreviewLayout),
    Row::Make("audo", "clay", kAclo, 0, kSRead, GetChannelLayout, SetChannelLayout).If(InfoChannelLayout),
    Row::Make("audr", "cmap", kLngN, 0, kSRead, GetMap, SetMap).If(InfoMap),
    Row::Make("audr", "frmt", kAsbd, kFmt, kSRead | kNotifies, GetDeviceFormat, SetDeviceFormat).If(InfoS),
    Row::Make("audp", "frmt", kAsbd, kFmt, kSRead | kNotifies, GetDeviceFormat, SetDeviceFormat).If(InfoS),
    Row::Make("audo", "frmt", kAsbd, kFmt, kSRead | kNotifies, GetOutputFormat, SetOutputFormatRow).If(InfoS),
    Row::Make("audr", "#frm", kAbdN, 0, kGetNow | kNotifies, GetDeviceFormats).If(InfoRecordFormats),
    Row::Make("audp", "#frm", kAbdN, 0, kGetNow | kNotifies, GetDeviceFormats).If(InfoPreviewFormats),
    Row::Make("audo", "snds", kSnds, kPtr, kSRead | kRelease, GetSoundDescription, SetSoundDescription).If(InfoS),
    Row::Make("audo", "setu", kUdat, kPtr, kSRead, GetSettings, SetSettings).If(InfoS),
    Row::Make("audr", "lmet", kBool, 1, kSRead, GetRecordMetering, SetRecordMetering).If(InfoS),
    Row::Make("audp", "lmet", kBool, 1, kSRead, CtxGet, SetPreviewMetering).If(InfoPreviewMetering),
    Row::Make("audo", "lmet", kBool, 1, kSRead, GetChannelMetering, SetChannelMetering).If(InfoS),
    Row::Make("audr", "phlv", kSinN, 0, kGetNow, GetLevels).If(InfoRecordLevels),
    Row::Make("audp", "phlv", kSinN, 0, kGetNow, CtxGet).If(InfoPreviewPeak),
    Row::Make("audo", "phlv", kSinN, 0, kGetNow, GetLevels).If(InfoChannelLevels),
    Row::Make("audr", "aplv", kSinN, 0, kGetNow, GetLevels).If(InfoRecordLevels),
    Row::Make("audp", "aplv", kSinN, 0, kGetNow, CtxGet).If(InfoPreviewAverage),
    Row::Make("audo", "aplv", kSinN, 0, kGetNow, GetLevels).If(InfoChannelLevels),
    Row::Make("audr", "mgan", kSing, 4, kSRead, CtxGet, CtxSet).If(InfoRecordMasterGain),
    Row::Make("audp", "mgan", kSing, 4, kSRead, GetPreviewGain, SetPreviewGain),
    Row::Make("audo", "mgan", kSing, 4, kSRead, GetMasterGain, SetMasterGain),
    Row::Make("audr", "cgan", kSing, 0, kSRead, CtxGet, CtxSet).If(InfoRecordChannelGains),
    Row::Make("audp", "cgan", kSing, 0, kSRead, GetPreviewChannelGains, SetPreviewChannelGains).If(InfoPreviewChannelGains),
    Row::Make("audo", "cgan", kSing, 0, kSRead, GetChannelGains, SetChannelGains).If(InfoChannelGains),
    Row::Make("audr", "gsdb", kSing, 4, kGetNow, GetDecibels),
    Row::Make("audp", "gsdb", kSing, 4, kGetNow, GetDecibels),
    Row::Make("audo", "gsdb", kSing, 4, kGetNow, GetDecibels),
    Row::Make("audo", "mixc", kSinN, 0, kSRead, GetCoefficients, SetCoefficients).If(InfoCoefficients),
    Row::Make("audr", "hard", kBool, 1, kSRead, CtxGet, SetHardware).If(InfoS),
    Row::Make("audo", "chnk", kSing, 4, kSRead, GetChunk, SetChunk).If(InfoS),
    Row::Make("audo", "filf", kCode, 4, kSRead, GetFileType, SetFileType).If(InfoFileType),
    Row::Make("audo", "filp", kBkst, kPtr, kSRead | kRelease, GetFilePath, SetFilePath).If(InfoFilePath),
    Row::Make("audo", "_mxc", kSgac, sizeof(SGAudioCallbackRecord), kSRead, GetCallback, SetCallback),
    Row::Make("audo", "mx_c", kSgac, sizeof(SGAudioCallbackRecord), kSRead, GetCallback, SetCallback),
    Row::Make("audo", "_cvc", kSgac, sizeof(SGAudioCallbackRecord), kSRead, GetCallback, SetCallback),
    Row::Make("audo", "cv_c", kSgac, sizeof(SGAudioCallbackRecord), kSRead, GetCallback, SetCallback),
    Row::Make("audo", "_mcf", kAsbd, kFmt, kGetNow, GetCallbackFormat).If(InfoCallbackFormat),
    Row::Make("audo", "m_cf", kAsbd, kFmt, kGetNow, GetCallbackFormat).If(InfoCallbackFormat),
    Row::Make("audo", "_ccf", kAsbd, kFmt, kGetNow, GetCallbackFormat).If(InfoCallbackFormat),
    Row::Make("audo", "c_cf", kAsbd, kFmt, kGetNow, GetCallbackFormat).If(InfoCallbackFormat),
    Row::Make("audo", "slat", kSing, 4, kSRead, GetLatency, SetLatency).If(InfoS),
    // Answered, not listed.
    Row::Make("audo", "cdst", kBkar, kPtr, kSRead | kRelease | kObject, GetCodecSettings, SetCodecSettings)
        .If(InfoCodecSettings).Unlisted(),
    Row::Make("audo", "drop", FourCC("ui32"), 4, kGetNow, GetDropped).Unlisted(),
};
// clang-format on

constexpr size_t ListedRows() {
    // Evaluated while compiling, so that the check below costs nothing at run time. The unlisted
    // rows still answer the property calls but do not count.
    size_t n = 0;
    for (const Row& r : kRows)
        if (!r.Has(kPropertyRowUnlisted)) ++n;
    return n;
}
// Adding or removing a listed row changes the list that callers see and stops the build here until
// the number is changed too. The space reserved in GetList uses the same 60.
static_assert(ListedRows() == 60, "the property list holds 60 entries");

const Row* Find(ComponentPropertyClass cls, ComponentPropertyID id) {
    return FindPropertyRow<Channel>(kRows, cls, id);
}

VYStatus GetList(Channel* c, const Row&, PropertyAnswer&) {
    std::vector<UInt8> bytes;
    bytes.reserve(60 * 20);
    // The walk below calls the info procedures, which use the get buffer: keep the caller's.
    void* buffer = c->getBuffer;
    for (const Row& row : kRows) {
        if (row.Has(kPropertyRowUnlisted)) continue;
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        // A row whose info fails, such as "hogg" without a device, keeps its place with type, size
        // and flags 0. The list thus has the same rows in the same order at all times.
        if (GetPropertyInfo(c, row.propClass, row.propID, &type, &size, &flags) != kErrNone) type = size = flags = 0;
        UInt8 record[20];
        // Each entry is five big-endian 32-bit numbers, 20 bytes in all: class, ID, type, size,
        // flags. The 60 listed rows make 60 * 20 = 1200 bytes.
        StoreBE32(record, row.propClass);
        StoreBE32(record + 4, row.propID);
        StoreBE32(record + 8, type);
        StoreBE32(record + 12, size);
        StoreBE32(record + 16, flags);
        bytes.insert(bytes.end(), record, record + sizeof record);
    }
    c->getBuffer = buffer;
    BKDataRef data = BKDataCreate(nullptr, bytes.data(), static_cast<BKIndex>(bytes.size()));
    if (!data) return kErrMemFull;
    return Put(c, data);
}

// For these IDs SetProperty skips its test of size and null. The values vary in length, and a null
// or empty one is a valid way to clear them, so their setters must check the size themselves. The
// ID alone decides, whatever the class.
bool AnySize(ComponentPropertyID id) {
    return id == FourCC("clay") || id == FourCC("cdst") || id == FourCC("cmap") || id == FourCC("kuki");
}

// ---- context notifications ------------------------------------------------------------------

constexpr UInt32 kRecordListened[] = {FourCC("#dev"), FourCC("aliv"), FourCC("used"), FourCC("hogg"),
                                      FourCC("#inp"), FourCC("inpt"), FourCC("pfrm"), FourCC("#pfm")};
// Listen and DetachContext both walk this list, so that each listener added is also removed.
// "#dev" stands in the record list alone, so one change of the device list does not arrive once
// for each role.
constexpr UInt32 kPreviewListened[] = {FourCC("aliv"), FourCC("used"), FourCC("hogg"), FourCC("#otp"), FourCC("otpt"), FourCC("pfrm"), FourCC("#pfm")};

void ContextListener(VYSGAudioContext context, UInt32, UInt32 id, void* refCon);

// The device that replaces one that died: the first live device of the role whose UID the channel takes.
void ReplaceDevice(Channel* c, bool record) {
    BKArrayRef list = nullptr;
    if (VYCopyAudioDeviceListWithAttributes(&list, record ? 0x62 : 0xA2) != kErrNone || !list) return;
    for (BKIndex i = 0, n = BKArrayGetCount(list); i < n; ++i) {
        auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i));
        bool can = false, alive = false;
        VYSGAudioAttributeGetBoolean(d, record ? kVYSGAttrKeyCanRecord : kVYSGAttrKeyCanPreview, &can);
        VYSGAudioAttributeGetBoolean(d, kVYSGAttrKeyAlive, &alive);
        auto uid = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID));
        // The attributes are asked for again for each device: it must serve the role, be alive and
        // give a UID that is a string.
        if (!can || !alive || !uid || BKGetTypeID(uid) != BKStringGetTypeID()) continue;
        // Goes through the property call, so the type check and the release and prepare of SetUID
        // apply. A device that cannot be taken is passed over and the next is tried; if none
        // works, the role stays without a device.
        if (SetProperty(c, record ? kSGAudioPropClassRecordDevice : kSGAudioPropClassPreviewDevice, FourCC("uid "),
                        sizeof uid, &uid) == kErrNone)
            break;
    }
    BKRelease(list);
}

void ContextListener(VYSGAudioContext context, UInt32, UInt32 id, void* refCon) {
    auto* c = static_cast<Channel*>(refCon);
    const bool record = context == c->recordContext;
    if (!record && context != c->previewContext) return;  // a retired context
    const OSType cls = record ? kSGAudioPropClassRecordDevice : kSGAudioPropClassPreviewDevice;
    // Turns the context's IDs into those of the channel's table: "#dev" becomes "#dva" of the
    // channel class, "#pfm" becomes "#frm" and "pfrm" becomes "frmt". The rest keep their ID.
    // Without this a listener would hear of IDs it cannot look up.
    switch (id) {
        case FourCC("#dev"):
            if (record) Notify(c, kSGAudioPropClassChannel, FourCC("#dva"));
            return;
        case FourCC("#pfm"):
            Notify(c, cls, FourCC("#frm"));
            return;
        case FourCC("pfrm"):
            Notify(c, cls, FourCC("frmt"));
            return;
        case FourCC("used"):
        case FourCC("hogg"):
            Notify(c, cls, id);
            return;
        case FourCC("#inp"):
        case FourCC("inpt"):
            Notify(c, kSGAudioPropClassRecordDevice, id);
            return;
        case FourCC("#otp"):
        case FourCC("otpt"):
            Notify(c, kSGAudioPropClassPreviewDevice, id);
            return;
        case FourCC("aliv"):
            // Called under the context's mutex: the move to another device takes the shared mutex, which a
            // processing pass holds while it waits for this context's mutex, so it is left to the next idle.
            c->devicesDied.fetch_or(record ? 1u : 2u);
            return;
        default:
            return;
    }
}

// Must be matched by a DetachContext for the same context and role, because the context holds the
// plain channel pointer as its refCon.
void Listen(Channel* c, VYSGAudioContext ctx, bool record) {
    if (record)
        for (UInt32 id : kRecordListened)
            VYSGAudioContextAddPropertyListener(ctx, kVYSGAudioContextPropertyClass, id, ContextListener, c);
    else
        for (UInt32 id : kPreviewListened)
            VYSGAudioContextAddPropertyListener(ctx, kVYSGAudioContextPropertyClass, id, ContextListener, c);
}

// The caller owns the new string and must release it; it is null when it cannot be made.
BKStringRef NewString(const char* text) { return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8); }

bool StringIs(BKStringRef s, const char* text) {
    BKStringRef t = NewString(text);
    const bool same = t && BKEqual(s, t);
    BKRelease(t);
    return same;
}

}  // namespace

// ---- the property calls ---------------------------------------------------------------------

VYStatus GetPropertyInfo(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ComponentValueType* type,
                         ByteCount* size, UInt32* flags) {
    const Row* row = Find(cls, id);
    if (!row) return kErrPropertyNotSupported;
    PropertyInfo info;
    // The row's info procedure works from the channel's present state, so the same property can
    // give other flags a moment later, for example once the channel runs.
    if (VYStatus err = PropertyRowInfo(c, *row, &info)) return err;
    if (type) *type = info.type;
    if (size) *size = info.size;
    if (flags) *flags = info.flags;
    return kErrNone;
}

VYStatus GetProperty(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size, void* buffer,
                     ByteCount* used) {
    if (!buffer) return kErrParam;
    const Row* row = Find(cls, id);
    if (!row) return kErrPropertyNotSupported;
    PropertyInfo info;
    if (VYStatus err = PropertyRowInfo(c, *row, &info)) return err;
    // The order decides the error: later comes first, then not readable at all, then a buffer that
    // is too small. The getter runs only when all three tests pass, and the getters count on that.
    if (info.flags & kGetLater) return kErrNotAvailableYet;
    if (!(info.flags & kGetNow)) return kErrPropertyNotifyUnsupported;
    if (size < info.size) return kErrInvalidChannelLayout;
    // The get in progress is kept in the channel itself, so there is one at a time. A getter that
    // makes other gets, such as GetSettings, must save the buffer and its size first and put them
    // back.
    c->getBuffer = buffer;
    c->getBufferSize = size;
    // The info size is the default answer; a getter that writes another amount changes it.
    c->getUsed = info.size;
    PropertyAnswer answer(buffer, size);
    const VYStatus err = row->get(c, *row, answer);
    if (err == kErrNone && used) *used = c->getUsed;
    c->getBuffer = nullptr;
    return SonorelErrToOrvaneErr(err);
}

VYStatus SetProperty(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ByteCount size,
                     const void* value) {
    const Row* row = Find(cls, id);
    if (!row) return kErrPropertyNotSupported;
    PropertyInfo info;
    if (VYStatus err = PropertyRowInfo(c, *row, &info)) return err;
    // This refuses sets on a running channel for rows under S, and the hog mode while another
    // process holds the device.
    if (info.flags & kSetLater) return kErrNotAvailableYet;
    if (!(info.flags & kSetNow) || !row->set) return kErrPropertyReadOnly;
    // Too small a value is refused and a larger one passes, so a setter reads its own fixed size
    // or cuts the rest. A null passes for these rows only when the info size is 0.
    if (!AnySize(id) && (size < info.size || (info.size && !value))) return kErrInvalidChannelLayout;
    return SonorelErrToOrvaneErr(row->set(c, *row, size, value));
}

VYStatus AddListener(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id, ComponentPropertyListenerProc proc,
                     void* refCon) {
    if (!proc) return kErrParam;
    // Called with three nulls just to learn whether the property exists and its info succeeds. A
    // listener for an unknown ID is refused here.
    if (VYStatus err = GetPropertyInfo(c, cls, id, nullptr, nullptr, nullptr)) return err;
    std::lock_guard<std::mutex> lock(c->listenersLock);
    VYStatus err = kErrNone;
    // The collection is made with the first listener, and RemoveListener drops it again with the
    // last. Both happen under the lock, so an add cannot land in a collection that is being
    // dropped.
    if (!c->listeners) err = VYComponentPropertyListenerCollectionCreate(&c->listeners);
    if (!err) err = VYComponentPropertyListenerCollectionAddListener(c->listeners, cls, id, proc, refCon);
    return err;
}

VYStatus RemoveListener(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id,
                        ComponentPropertyListenerProc proc, void* refCon) {
    VYComponentPropertyListenersRef listeners = nullptr;
    {
        std::lock_guard<std::mutex> lock(c->listenersLock);
        listeners = c->listeners;
        // A reference of its own keeps the collection alive while the lock is not held, even if
        // another thread drops the channel's reference in between.
        if (listeners) VYComponentPropertyListenerCollectionRetain(listeners);
    }
    if (!listeners) return kErrParam;
    // Removed outside the lock: the removal waits for a running notification of that listener.
    const VYStatus err = VYComponentPropertyListenerCollectionRemoveListener(listeners, cls, id, proc, refCon);
    {
        std::lock_guard<std::mutex> lock(c->listenersLock);
        // Looked at again under the lock, since another thread may have added a listener or
        // replaced the collection meanwhile. Here the channel's reference is given up; the release
        // at the end is for the one taken above.
        if (c->listeners == listeners && VYComponentPropertyListenerCollectionIsEmpty(listeners)) {
            VYComponentPropertyListenerCollectionRelease(c->listeners);
            c->listeners = nullptr;
        }
    }
    VYComponentPropertyListenerCollectionRelease(listeners);
    return err;
}

void Notify(Channel* c, ComponentPropertyClass cls, ComponentPropertyID id) {
    VYComponentPropertyListenersRef listeners = nullptr;
    {
        std::lock_guard<std::mutex> lock(c->listenersLock);
        listeners = c->listeners;
        if (listeners) VYComponentPropertyListenerCollectionRetain(listeners);
    }
    if (!listeners) return;
    // Called without the lock, on a retained collection. The lock is not recursive, so a listener
    // that adds or removes listeners from its callback would otherwise block on it.
    VYComponentPropertyListenerCollectionNotifyListeners(listeners, c->target, cls, id, nullptr, 0);
    VYComponentPropertyListenerCollectionRelease(listeners);
}

void HandleDeadDevices(Channel* c) {
    // Takes and clears the bits in one step. A death reported after this sets its bit anew and is
    // handled by the next call. Bit 1 is the record device, bit 2 the preview device, and 3 means
    // both.
    const UInt32 died = c->devicesDied.exchange(0);
    if (!died) return;
    for (const bool record : {true, false}) {
        if (!(died & (record ? 1u : 2u))) continue;
        {
            VYMLMutex m = SharedMutex();
            VYMLGrabMutex(m);
            // Stopped before the device is changed, because a running channel reports its UID as
            // settable later and ReplaceDevice would be refused for each device.
            Stop(c);
            VYSGAudioContext& slot = record ? c->recordContext : c->previewContext;
            if (VYSGAudioContext dead = slot) {
                // The listeners go first and the slot is emptied before the replacement, so
                // ChooseDevice finds no old context to compare, detach or release. The dead
                // context is shut down but not released; it is kept in retiredContexts.
                DetachContext(c, dead, record);
                slot = nullptr;
                VYSGAudioContextUninitialize(dead);
                c->retiredContexts.push_back(dead);
            }
            ReplaceDevice(c, record);
            VYMLReturnMutex(m);
        }
        // Sent after the mutex is returned, so listeners of this notification do not run while it
        // is held. It goes out whether or not a replacement was found, and a listener can read
        // "aliv" to learn which.
        Notify(c, record ? kSGAudioPropClassRecordDevice : kSGAudioPropClassPreviewDevice, FourCC("aliv"));
    }
}

void DetachContext(Channel* c, VYSGAudioContext ctx, bool record) {
    // A role without a context needs nothing, so ChooseDevice can call this for its first device
    // without a test.
    if (!ctx) return;
    if (record)
        for (UInt32 id : kRecordListened)
            VYSGAudioContextRemovePropertyListener(ctx, kVYSGAudioContextPropertyClass, id, ContextListener, c);
    else
        for (UInt32 id : kPreviewListened)
            VYSGAudioContextRemovePropertyListener(ctx, kVYSGAudioContextPropertyClass, id, ContextListener, c);
}

// The UID of the first recording device, free or held by this process, named as a sound input driver the
// grabber's video digitizers give for their devices' sound; null when none is.
BKStringRef DigitizerSoundDeviceUID(Channel* c) {
    struct Search {
        BKArrayRef devices = nullptr;
        bool fetched = false;
        BKStringRef uid = nullptr;
    } search;
    SGForEachDigitizerSoundInput(
        c->grabber,
        [](ConstStringPtr driverName, void* refCon) {
            auto* s = static_cast<Search*>(refCon);
            // The device list is fetched at the first driver name and used for the later ones. The
            // flag is set before the call, so a failed fetch is not repeated for each name.
            if (!s->fetched) {
                s->fetched = true;
                if (VYCopyAudioDeviceListWithAttributes(&s->devices, 0x146) != kErrNone) s->devices = nullptr;
            }
            if (s->devices == nullptr) return false;
            BKStringRef name = BKStringCreateWithPascalString(nullptr, driverName, kBKStringEncodingOrvaneRoman);
            if (name == nullptr) return false;
            for (BKIndex i = 0, n = BKArrayGetCount(s->devices); i < n && s->uid == nullptr; ++i) {
                auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(s->devices, i));
                auto dn = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyName));
                auto du = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID));
                bool canRecord = false;
                SInt32 hog = -1;  // a device that gives no owner is taken as free
                VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyHogMode, &hog);
                if (!dn || !du || BKGetTypeID(dn) != BKStringGetTypeID() || BKGetTypeID(du) != BKStringGetTypeID() ||
                    !BKEqual(dn, name) || !VYSGAudioAttributeGetBoolean(d, kVYSGAttrKeyCanRecord, &canRecord) ||
                    !canRecord || (hog != -1 && hog != static_cast<SInt32>(getpid())))
                    continue;
                // Retained because the list that holds the dictionary is released before the UID
                // is returned. The caller must release it.
                s->uid = static_cast<BKStringRef>(BKRetain(du));
            }
            BKRelease(name);
            return s->uid != nullptr;
        },
        &search);
    BKRelease(search.devices);
    return search.uid;
}

// Chooses the record (or preview) device: makes a context on it, keeps an equal context the channel
// already has, and for the record device takes its format and a movie-safe output format from it.
// "DefaultRecordDevice" records from the device a video digitizer of the grabber names for its sound,
// else from the default input device.
VYStatus ChooseDevice(Channel* c, BKStringRef value, bool record) {
    if (value == nullptr) return kErrParam;
    BKStringRef uid = nullptr;
    // The two default names are turned into the names the context calls take. A caller's own UID
    // is retained instead, so that uid is an owned reference on each path and the one release
    // below fits them all.
    if (StringIs(value, kSGAudioDefaultRecordDevice)) {
        if (record) uid = DigitizerSoundDeviceUID(c);
        if (uid == nullptr) uid = NewString("DefaultInputDevice");
    } else if (StringIs(value, kSGAudioDefaultPreviewDevice)) {
        uid = NewString("DefaultOutputDevice");
    } else {
        uid = static_cast<BKStringRef>(BKRetain(value));
    }
    if (uid == nullptr) return kErrMemFull;
    VYSGAudioContext made = nullptr;
    VYStatus err = record ? VYSGAudioContextCreateInputContextWithDeviceUID(uid, c->grabber, &made)
                          : VYSGAudioContextCreateOutputContextWithDeviceUID(uid, c->grabber, &made);
    BKRelease(uid);
    // Nothing in the channel has changed up to here, so a device that cannot be opened leaves the
    // old one chosen.
    if (err != kErrNone) return err;
    VYSGAudioContext& slot = record ? c->recordContext : c->previewContext;
    // Choosing the same device again drops the new context and returns before the resets below, so
    // gains, map, layout and cookie survive.
    if (slot && VYDataObjectEqual(slot, made)) {
        VYDataObjectRelease(made);
        return kErrNone;
    }
    // The listeners are removed while the old context still exists, then the channel's reference
    // is given up. The slot is a reference to the channel's field, so the assignment below changes
    // the channel itself.
    DetachContext(c, slot, record);
    VYDataObjectRelease(slot);
    slot = made;
    Listen(c, made, record);
    if (record) GiveThreadToContext(c);
    if (record) {
        UInt32 size = sizeof c->recordDeviceFormat;
        VYSGAudioContextGetProperty(made, kVYSGAudioContextPropertyFormat, &size, &c->recordDeviceFormat);
        AudioStreamBasicDescription out{};
        size = sizeof out;
        // The output format is taken from the device only if it can be read and made movie-safe;
        // otherwise the old output format stays.
        if (VYSGAudioContextGetProperty(made, kVYSGAudioContextPropertyPhysicalFormat, &size, &out) == kErrNone &&
            StreamBasicDescriptionSetMovieSafe(&out) == kErrNone)
            SetOutputFormat(c, out);
        c->recordFormatSetExplicitly = 0;
        // Has to come after SetOutputFormat, which sets it to 0. From here on SetMap may work out
        // the output format from the device again.
        c->formatFollowsDevice = 1;
        // From here the settings made for the old record device are dropped: gains, coefficients,
        // map, layout, codec settings and cookie. Several are counted by its channels and would
        // not fit another device. Choosing a preview device leaves them all alone.
        c->masterGain = 1.0f;
        std::free(c->inputGains);
        c->inputGains = nullptr;
        c->inputGainCount = 0;
        ClearCoefficients(c);
        std::free(c->channelMap);
        c->channelMap = nullptr;
        c->channelMapSize = 0;
        std::free(c->layout);
        c->layout = nullptr;
        c->layoutSize = 0;
        c->layoutDerived = 0;
        BKRelease(c->codecSettings);
        c->codecSettings = nullptr;
        std::free(c->cookie);
        c->cookie = nullptr;
        c->cookieSize = 0;
    }
    // Play-through in hardware cannot join two different devices, so it is switched off whenever
    // the pair differs, whichever role was just changed. The result is not checked.
    if (c->recordContext && c->previewContext && !VYDataObjectEqual(c->recordContext, c->previewContext)) {
        const Boolean off = false;
        VYSGAudioContextSetProperty(c->recordContext, kVYSGAudioContextPropertyHardwarePlayThru, 1, &off);
    }
    return kErrNone;
}

// Calls ChooseDevice directly, without the release and prepare that SetUID puts around it, so a
// caller with a prepared chain has to see to that itself.
VYStatus ChooseNamedDevice(Channel* c, const char* name, bool record) {
    BKStringRef s = NewString(name);
    const VYStatus err = s ? ChooseDevice(c, s, record) : kErrMemFull;
    BKRelease(s);
    return err;
}

}  // namespace sgaudio
