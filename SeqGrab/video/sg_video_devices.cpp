// How the video channel finds, opens and switches its digitizer, lists the digitizers and their
// inputs, names the current device and input, changes the input and aligns a rectangle to what the
// digitizer plays through unscaled.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/bedrock/text_utils.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kDigitizerType = FourCC("vdig");
// Zero fields match anything in a component search, so this finds every component of the type,
// whatever its subtype or maker.
constexpr ComponentDescription kAnyDigitizer{kDigitizerType, 0, 0, 0, 0};
// The most inputs a digitizer may report (its highest input number is below this).
constexpr int16_t kMostInputs = 256;

// A digitizer that lacks either call is not rejected for it: the callers just skip the
// reselection.
bool CanSelectInputs(ComponentInstance digitizer) {
    return CallComponentCanDo(digitizer, kVDGetInputSelect) == 1 && CallComponentCanDo(digitizer, kVDSetInputSelect) == 1;
}

// Selects the digitizer's current input again (so that it sets itself up for it).
VYStatus ReselectInput(ComponentInstance digitizer) {
    int16_t input = 0;
    VYStatus err = VDGetInput(digitizer, &input);
    if (err == kErrNone) err = VDSetInput(digitizer, input);
    return err;
}

// digitizerComponent stays set, so the device can still be opened again after its instance is
// gone. The null makes a second call harmless.
void CloseDigitizer(SGVideoRecord* r) {
    if (r->digitizer) CloseComponent(r->digitizer);
    r->digitizer = nullptr;
}

// A failed query reads as no flags, so such an input counts as not live.
int32_t CurrentInputFlags(ComponentInstance digitizer) {
    DigitizerInfo info{};
    if (VDGetDigitizerInfo(digitizer, &info) != kErrNone) return 0;
    return info.inputCurrentFlags;
}

// The input the channel settles on: the current one when it carries a live picture, else the
// highest that does, else the current one again.
void SettleOnLiveInput(ComponentInstance digitizer) {
    int16_t n = 0, current = 0;
    // n is the highest input number, not a count. At 0 there is just input 0 and nothing to choose
    // between.
    if (VDGetNumberOfInputs(digitizer, &n) != kErrNone || n <= 0 || n >= kMostInputs) return;
    if (VDGetInput(digitizer, &current) != kErrNone) return;
    if (CurrentInputFlags(digitizer) & kVYDigiCurrentLive) return;
    // With n = 2 the order is 2, 1, 0. An input that cannot be selected is passed over, and the
    // first live one stays selected.
    for (int16_t i = n; i >= 0; --i) {
        if (VDSetInput(digitizer, i) != kErrNone) continue;
        if (CurrentInputFlags(digitizer) & kVYDigiCurrentLive) return;
    }
    // The trials have left the digitizer on the last input it accepted, so the starting one must
    // be put back.
    VDSetInput(digitizer, current);
}

// Copies a length-prefixed string, cut to most characters; out needs most + 1 bytes. A
// 70-character name with most = 63 is stored with length byte 63 and its first 63 characters.
void SetCounted(uint8_t* out, ConstStringPtr in, size_t most) {
    const size_t n = std::min<size_t>(in[0], most);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, in + 1, n);
}

// nameHandle is the caller's scratch handle, reused from one component to the next. The copy is
// also limited to the handle's size less its length byte, so a wrong length byte cannot read past
// the end. On failure the name is empty.
void ComponentName(Component c, Handle nameHandle, Str255 out) {
    out[0] = 0;
    if (GetComponentInfo(c, nullptr, nameHandle, nullptr, nullptr) == kErrNone && GetHandleSize(nameHandle) > 0)
        SetCounted(out, reinterpret_cast<ConstStringPtr>(*nameHandle),
                   static_cast<size_t>(std::max<long>(GetHandleSize(nameHandle) - 1, 0)));
}

// The list of the digitizer's inputs: n + 1 entries (one spare allocated), each with its name or
// the default name of its format.
VYStatus MakeInputList(SGVideoRecord* r, ComponentInstance digitizer, bool own, SGDeviceInputList* out) {
    *out = nullptr;
    int16_t n = 0;
    if (VYStatus err = VDGetNumberOfInputs(digitizer, &n)) return err;
    // The count is the highest input number: a wild word would size the list from it.
    if (n < 0 || n >= kMostInputs) return kErrParam;
    // Inputs are numbered from 0: a highest number of 3 gives 4 inputs, and room for 5 entries.
    const int count = n + 1;
    auto list = reinterpret_cast<SGDeviceInputList>(
        NewHandleClear(static_cast<Size>(kSGDeviceInputListHeaderSize + (count + 1) * sizeof(SGDeviceInputName))));
    if (list == nullptr) return kErrMemFull;
    int16_t current = 0;
    // An instance opened just for listing says nothing about the channel's choice, so its list
    // selects input 0. A failed query does the same.
    if (own && VDGetInput(digitizer, &current) != kErrNone) current = 0;
    // All formats are gathered before any name is made, because numbering a default name needs the
    // total for its format, later inputs included.
    std::vector<int16_t> formats(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        // A format outside 0 to 7 is treated as 0, which keeps the string index below within 1 to
        // 8.
        if (VDGetInputFormat(digitizer, static_cast<int16_t>(i), &formats[i]) != kErrNone || formats[i] < 0 ||
            formats[i] > 7)
            formats[i] = 0;
    }
    for (int i = 0; i < count; ++i) {
        Str255 name{};
        const VYStatus nameErr = VDGetInputName(digitizer, i, name);
        SGDeviceInputName& e = (*list)->entry[i];
        // The default name is for a call that failed and left nothing. A name written by a failing
        // call is kept, and so is an empty name from a successful one.
        if (nameErr != kErrNone && name[0] == 0) {
            Str255 base{};
            GetComponentIndString(r->self, base, kSGVideoInputNameStrings, static_cast<SInt16>(formats[i] + 1));
            const int total = static_cast<int>(std::count(formats.begin(), formats.end(), formats[i]));
            char text[80];
            size_t len = std::min<size_t>(base[0], 63);
            std::memcpy(text, base + 1, len);
            if (total > 1) {
                // Inputs that share a format are numbered in list order. With formats 0, 1, 0 the
                // first and third get " 1" and " 2", while the second keeps its plain name.
                const int ordinal = static_cast<int>(std::count(formats.begin(), formats.begin() + i, formats[i])) + 1;
                len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, " %d", ordinal));
            }
            // The number may have carried the text past the 63 characters the entry takes, so the
            // length is cut again.
            len = std::min<size_t>(len, 63);
            e.name[0] = static_cast<uint8_t>(len);
            std::memcpy(e.name + 1, text, len);
        } else {
            SetCounted(e.name, name, 63);
        }
    }
    (*list)->count = static_cast<int16_t>(count);
    (*list)->selectedIndex = current;
    *out = list;
    // The handle now belongs to the caller, which stores it in the device's entry and must dispose
    // of it with the list.
    return kErrNone;
}

}  // namespace

// Makes instance the channel's digitizer, or with null the first usable one found. Past the
// recording check the channel owns the instance, and the failure paths close it, so a caller must
// not use it after an error.
VYStatus SGVideoSetVideoDigitizerComponent(SGVideoRecord* r, ComponentInstance instance) {
    if (r->recording) return kErrSGWrongMode;
    // Kept because the setup below resets the channel's geometry; the bounds are put back once the
    // video rectangle is set.
    Rect remembered{};
    SGGetChannelBounds(r->target, &remembered);
    VYStatus result = kErrNone;
    if (instance == nullptr) {
        for (Component c = FindNextComponent(nullptr, &kAnyDigitizer); c; c = FindNextComponent(c, &kAnyDigitizer)) {
            ComponentInstance candidate = nullptr;
            if (OpenAComponent(c, &candidate) != kErrNone) continue;
            Str255 name{};
            uint32_t flags = 0;
            // A device is skipped when it says it is hidden. One that cannot answer is still a
            // candidate.
            if (VDGetDeviceNameAndFlags(candidate, name, &flags) == kErrNone && (flags & kVYDigiDeviceHide)) {
                CloseComponent(candidate);
                continue;
            }
            if (CanSelectInputs(candidate) && ReselectInput(candidate) != kErrNone) {
                CloseComponent(candidate);
                continue;
            }
            instance = candidate;
            break;
        }
        // No usable device was found: the old digitizer is closed too, so the channel is left
        // without one.
        if (instance == nullptr) {
            CloseDigitizer(r);
            return kErrSGNoDevice;
        }
    }
    // Passing the instance already in use skips the close and simply runs the setup again.
    if (r->digitizer && r->digitizer != instance) {
        CloseDigitizer(r);
        if (CanSelectInputs(instance) && ReselectInput(instance) != kErrNone) {
            // Back to the previous device, set up as a new one would be; the switch still failed.
            CloseComponent(instance);
            // digitizerComponent still names the previous device here, since it is not updated
            // until the new instance is accepted.
            instance = r->digitizerComponent ? OpenComponent(r->digitizerComponent) : nullptr;
            if (instance == nullptr) return kErrSGNoDevice;
            // The setup goes on in full for the reopened device, and this error is returned at the
            // end.
            result = kErrSGNoDevice;
        }
    }
    ComponentDescription d{};
    // By now r->digitizer is either null or this same instance, so closing it and clearing the
    // field leaves no stale reference.
    if (VYStatus err = GetComponentInfo(instance, &d, nullptr, nullptr, nullptr)) {
        CloseComponent(instance);
        r->digitizer = nullptr;
        return err;
    }
    r->digitizer = instance;
    r->digitizerComponent = GetComponentOfInstance(instance);
    r->digitizerIsM3tv = d.componentSubType == FourCC("m3tv");
    if (r->grabber) SGChangedSource(r->grabber, r->self);
    if (CanSelectInputs(instance))
        if (VYStatus err = ReselectInput(instance)) {
            CloseDigitizer(r);
            return err;
        }
    // This may change the input, so it comes before SGVideoDigitizerChanged and the geometry
    // calls, which then work with the final one.
    SettleOnLiveInput(instance);
    if (VYStatus err = SGVideoDigitizerChanged(r->target)) {
        CloseDigitizer(r);
        return err;
    }
    // The high 16 bits are the major interface version: 0x00020001 gives 2 and allows asynchronous
    // grabs, 0x00010005 gives 1 and does not.
    r->asyncGrabsAllowed = (static_cast<uint32_t>(GetComponentVersion(instance)) >> 16) > 1;
    // The time base, frame rate and packet size live in the record, so each new digitizer has to
    // be given them again.
    VDSetTimeBase(instance, r->timeBase);
    VDSetFrameRate(instance, r->frameRate);
    SetIdentityMatrix(&r->channelMatrix);
    SGSetVideoRect(r->target, nullptr);
    SGSetChannelBounds(r->target, &remembered);
    SGSetVideoCompressorType(r->target, 0);
    VDSetPreferredPacketSize(instance, r->preferredPacketSize);
    if (VYStatus err = SGVideoReprepare(r)) {
        CloseDigitizer(r);
        return err;
    }
    return result;
}

VYStatus SGVideoGetChannelDeviceList(SGVideoRecord* r, int32_t flags, SGDeviceList* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    // Bit 1 asks for icons and bit 4 for inputs, but bit 2 turns a test off: flags 0 tests
    // availability, flags 6 lists inputs without reporting it.
    const bool withIcons = flags & 1, testAvailability = !(flags & 2), withInputs = flags & 4;
    Handle nameHandle = NewHandle(4), iconHandle = NewHandle(4);
    auto list = reinterpret_cast<SGDeviceList>(NewHandleClear(static_cast<Size>(kSGDeviceListHeaderSize + sizeof(SGDeviceName))));
    if (nameHandle == nullptr || iconHandle == nullptr || list == nullptr) {
        DisposeHandle(nameHandle);
        DisposeHandle(iconHandle);
        DisposeHandle(reinterpret_cast<Handle>(list));
        return kErrMemFull;
    }
    (*list)->selectedIndex = -1;
    ComponentInstance own = nullptr;
    Component ownComponent = nullptr;
    if (testAvailability || withInputs) own = r->digitizer, ownComponent = r->digitizerComponent;
    VYStatus err = kErrNone;
    for (Component c = FindNextComponent(nullptr, &kAnyDigitizer); c; c = FindNextComponent(c, &kAnyDigitizer)) {
        Str255 componentName{};
        if ((err = GetComponentInfo(c, nullptr, nameHandle, nullptr, withIcons ? iconHandle : nullptr))) break;
        ComponentName(c, nameHandle, componentName);
        // count is raised only once an entry is filled. A hidden device that is skipped therefore
        // leaves its slot to the next one.
        const int16_t index = (*list)->count;
        // Room for this entry and one spare: at index 3 the list is sized for 5.
        const Size size = static_cast<Size>(kSGDeviceListHeaderSize + (index + 2) * sizeof(SGDeviceName));
        if ((err = VYSetHandleSize(reinterpret_cast<Handle>(list), size))) break;
        Str255 deviceName{};
        uint32_t deviceFlags = 0;
        bool unavailable = false;
        SGDeviceInputList inputs = nullptr;
        // Without an open digitizer on the channel nothing is probed: devices appear under their
        // component names, with no inputs and none marked unavailable.
        if ((testAvailability || withInputs) && r->digitizer) {
            // The channel's own device is asked through its open instance, which must survive the
            // loop; the close below spares it.
            ComponentInstance digitizer = c == ownComponent ? own : OpenComponent(c);
            if (digitizer == nullptr) {
                unavailable = true;
            } else {
                bool hidden = false;
                // When inputs are not wanted, opening the device was the whole test, and hidden
                // devices are not filtered out.
                if (withInputs) {
                    if (VDGetDeviceNameAndFlags(digitizer, deviceName, &deviceFlags) != kErrNone)
                        deviceName[0] = 0, deviceFlags = 0;
                    hidden = deviceFlags & kVYDigiDeviceHide;
                    // A digitizer whose inputs cannot be listed is shown without them.
                    if (!hidden) MakeInputList(r, digitizer, digitizer == own, &inputs);
                }
                if (digitizer != own) CloseComponent(digitizer);
                if (hidden) continue;
            }
        }
        SGDeviceName& e = (*list)->entry[index];
        std::memset(&e, 0, sizeof e);
        // A device that presents its inputs as devices is listed under its component name, as is
        // one that gave no name.
        if (deviceName[0] && !(deviceFlags & kVYDigiDeviceInputsAsDevices)) SetCounted(e.name, deviceName, 63);
        else SetCounted(e.name, componentName, 63);
        // Components carry no icons on this host: the entry has none.
        e.icon = nullptr;
        e.flags = (testAvailability && unavailable ? kSGDeviceNameUnavailable : 0) |
                  (deviceFlags & kVYDigiDeviceInputsAsDevices ? 2 : 0);
        e.refCon = 0;
        e.inputs = inputs;
        if (c == r->digitizerComponent && r->digitizerComponent) (*list)->selectedIndex = index;
        (*list)->count = static_cast<int16_t>(index + 1);
    }
    DisposeHandle(nameHandle);
    DisposeHandle(iconHandle);
    if (err == kErrNone && r->grabber) err = SGSortDeviceList(r->grabber, list);
    if (err != kErrNone) {
        // The input lists are separate handles owned by the entries, so they go before the list
        // that holds the references to them.
        for (int16_t i = 0; i < (*list)->count; ++i) DisposeHandle(reinterpret_cast<Handle>((*list)->entry[i].inputs));
        DisposeHandle(reinterpret_cast<Handle>(list));
        return err;
    }
    *out = list;
    return kErrNone;
}

// Component names are tried first, as that needs no device opened; device names are tried if none
// matches. Both comparisons ignore case and accents, so "usb camera" finds "USB Camera".
VYStatus SGVideoSetChannelDevice(SGVideoRecord* r, StringPtr name) {
    if (name == nullptr) return kErrParam;
    if (r->recording) return kErrSGWrongMode;
    Handle nameHandle = NewHandle(4);
    if (nameHandle == nullptr) return kErrMemFull;
    Component found = nullptr;
    for (Component c = FindNextComponent(nullptr, &kAnyDigitizer); c && !found; c = FindNextComponent(c, &kAnyDigitizer)) {
        if (GetComponentInfo(c, nullptr, nameHandle, nullptr, nullptr) != kErrNone) break;
        Str255 componentName{};
        ComponentName(c, nameHandle, componentName);
        if (EqualString(componentName, name, false, false)) found = c;
    }
    DisposeHandle(nameHandle);
    for (Component c = found ? nullptr : FindNextComponent(nullptr, &kAnyDigitizer); c && !found;
         c = FindNextComponent(c, &kAnyDigitizer)) {
        // The device in use is asked through its open instance, and the close below leaves that
        // one alone.
        ComponentInstance digitizer = c == r->digitizerComponent && r->digitizer ? r->digitizer : OpenComponent(c);
        if (digitizer == nullptr) continue;
        Str255 deviceName{};
        uint32_t flags = 0;
        if (VDGetDeviceNameAndFlags(digitizer, deviceName, &flags) == kErrNone && !(flags & kVYDigiDeviceHide) &&
            EqualString(deviceName, name, false, false))
            found = c;
        if (digitizer != r->digitizer) CloseComponent(digitizer);
    }
    if (found == nullptr) return kErrParam;
    // Reselecting the open device changes nothing. If its instance has been closed, the code goes
    // on and opens it again.
    if (found == r->digitizerComponent && r->digitizer) return kErrNone;
    // Saved before the field is cleared, as it is the one way back if the new device fails.
    const Component previous = r->digitizerComponent;
    CloseDigitizer(r);
    r->digitizerComponent = nullptr;
    ComponentInstance next = nullptr;
    VYStatus first = OpenAComponent(found, &next);
    if (first == kErrNone) first = SGSetVideoDigitizerComponent(r->target, next);
    if (first == kErrNone) return kErrNone;
    // The choice takes the instance it is given, closing it when it fails: back to the previous device.
    ComponentInstance back = previous ? OpenComponent(previous) : nullptr;
    if (back == nullptr) {
        r->digitizerError = first;
        return first;
    }
    if (VYStatus err = SGSetVideoDigitizerComponent(r->target, back)) r->digitizerError = err;
    // The first error is returned even when the previous device is back in place, so the caller
    // learns that the switch failed.
    return first;
}

VYStatus SGVideoSetChannelDeviceInput(SGVideoRecord* r, int16_t input) {
    if (r->digitizer == nullptr) return kErrSGNoDevice;
    Rect before{}, after{};
    // Inputs can differ in picture size. Comparing the source bounds before and after shows
    // whether the old video rectangle still applies.
    SGGetSrcVideoBounds(r->target, &before);
    VYStatus err = VDSetInput(r->digitizer, input);
    SGGetSrcVideoBounds(r->target, &after);
    Rect video{};
    SGGetVideoRect(r->target, &video);
    SGSetVideoRect(r->target, &video);
    if (!EqualRect(&before, &after)) SGSetVideoRect(r->target, nullptr);
    // The rest of the update runs even if the input was refused, but the compressor is reset only
    // after a successful change with digitizer compression in use.
    if (err == kErrNone && r->useDigitizerCompression) err = SGSetVideoCompressorType(r->target, 0);
    SGVideoDigitizerChanged(r->target);
    if (r->grabber) SGChangedSource(r->grabber, r->self);
    return err;
}

// Either name pointer may be null, and the names are emptied first. With no digitizer the result
// is empty names, input 0 and no error.
VYStatus SGVideoGetChannelDeviceAndInputNames(SGVideoRecord* r, StringPtr deviceName, StringPtr inputName,
                                              int16_t* inputNumber) {
    if (deviceName) deviceName[0] = 0;
    if (inputName) inputName[0] = 0;
    int16_t current = 0;
    VYStatus err = kErrNone;
    if (r->digitizer) err = VDGetInput(r->digitizer, &current);
    if (inputNumber && err == kErrNone) *inputNumber = current;
    if (r->digitizer == nullptr) return err;
    Str255 name{};
    uint32_t flags = 0;
    // Kept apart from err, which the fallback to the component's name overwrites.
    bool failed = err != kErrNone;
    if (VDGetDeviceNameAndFlags(r->digitizer, name, &flags) != kErrNone) {
        flags = 0;
        Handle h = NewHandle(4);
        if (h == nullptr) return kErrMemFull;
        err = GetComponentInfo(r->digitizer, nullptr, h, nullptr, nullptr);
        name[0] = 0;
        if (err == kErrNone && GetHandleSize(h) > 0)
            SetCounted(name, reinterpret_cast<ConstStringPtr>(*h), static_cast<size_t>(GetHandleSize(h) - 1));
        DisposeHandle(h);
        if (err != kErrNone) return err;
    }
    if (flags & kVYDigiDeviceHide) name[0] = 0;
    // Here the input plays the part of the device: its name goes out as the device name, and the
    // input name stays empty.
    if (flags & kVYDigiDeviceInputsAsDevices) {
        err = VDGetInputName(r->digitizer, current, name);
        if (err != kErrNone) failed = true;
    }
    if (deviceName) std::memcpy(deviceName, name, size_t(name[0]) + 1);
    if (!failed && !(flags & kVYDigiDeviceInputsAsDevices)) {
        Str255 input{};
        err = VDGetInputName(r->digitizer, current, input);
        if (inputName && err == kErrNone) std::memcpy(inputName, input, size_t(input[0]) + 1);
    }
    return err;
}

VYStatus SGVideoAlignChannelRect(SGVideoRecord* r, Rect* rect) {
    if (rect == nullptr || r->digitizer == nullptr) return kErrNone;
    GDHandle device = GetGDevice();
    // When the current device is the main screen, the rectangle decides instead: it must touch
    // exactly one screen. Across two screens, or on none, it is left as it is.
    if (device == GetMainDevice()) {
        int touching = 0;
        GDHandle first = nullptr;
        for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d)) {
            Rect common{};
            if (SectRect(&(*d)->gdRect, rect, &common)) {
                if (++touching == 1) first = d;
            }
        }
        if (touching != 1) return kErrNone;
        device = first;
    }
    DigitizerInfo info{};
    // A digitizer tied to another screen has no say over this one, so the rectangle is not
    // changed.
    if (VDGetDigitizerInfo(r->digitizer, &info) == kErrNone && info.gdh && info.gdh != device) return kErrNone;
    if (r->digitizerIsM3tv) return kErrNone;
    const Rect original = *rect;
    PixMapHandle pixels = device ? (*device)->gdPMap : nullptr;
    const VYStatus err = VDPreflightDestination(r->digitizer, &r->videoRect, pixels, rect, nullptr);
    // Shrunk and grown mean that the digitizer adjusted the rectangle, and that result is kept.
    // After other errors the original is restored; the caller gets no error in either case.
    if (err != kErrNone && err != kErrDigitizerDestinationShrunk && err != kErrDigitizerDestinationGrown) *rect = original;
    return kErrNone;
}
