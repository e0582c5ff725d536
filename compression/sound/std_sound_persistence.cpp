// The standard sound compression component's settings atom container ('soun' and its children,
// big-endian) and its settings text. Every item is read and applied through the component's own
// SCGetInfo and SCSetInfo.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compression/sound/std_sound_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/files/resources.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace stdsound {

namespace {

// The getter writes everything below one 'soun' atom with ID 1 and the setter looks for that same
// type and ID, so both must go on using this constant.
constexpr OSType kSettingsRootAtom = FourCC("soun");
constexpr OSType kVersionAtom = FourCC("vers");
// Size and type, four bytes each, big-endian. It is also the smallest size an atom can state,
// which NamesAnotherFormat relies on to keep moving forward.
constexpr size_t kAtomHeader = 8;

// Gives each child ID 1, the ID the setter's lookup asks for. A child written under another ID
// would be ignored when the settings are read back.
VYStatus Insert(VYAtomContainer c, VYAtom parent, OSType type, const void* data, size_t size) {
    return VYInsertChild(c, parent, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

// Formats whose samples need no compressor settings: their 'cdec' data is never installed.
bool CodecLessFormat(OSType format) {
    // Format 0 is listed too, which matches the getter: it writes no 'cdec' data when the format
    // is 0.
    switch (format) {
        case 0:
        case kSoundFormatNone:
        case kSoundFormatRaw:
        case kSoundFormatTwos:
        case kSoundFormatSowt:
        case FourCC("ima4"):
        case kSoundFormat3to1:
        case kSoundFormat6to1:
        case FourCC("ulaw"):
        case FourCC("alaw"):
            return true;
        default:
            return false;
    }
}

// The 'frma' atom of compressor data names another format: the data is not this format's.
bool NamesAnotherFormat(Handle data, OSType format) {
    const size_t total = static_cast<size_t>(GetHandleSize(data));
    // Sizes are unsigned, so without this test total - 12 would wrap to a huge bound for short
    // data and the loop would read past the end.
    if (total <= 12) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*data);
    // Runs only while more than 12 bytes remain, so the header and the four data bytes read below
    // lie inside the handle. With a 12-byte 'frma' atom followed by an 8-byte atom, total is 20
    // and the first pass (0 < 8) examines the 'frma'.
    for (size_t at = 0; at < total - 12;) {
        const UInt32 size = LoadBE32(p + at);
        // Each atom must hold its header and lie inside what remains.
        if (size < kAtomHeader || size > total - at) break;
        if (LoadBE32(p + at + 4) == kSoundExtensionFormat && size == 12) return LoadBE32(p + at + 8) != format;
        at += size;
    }
    return false;
}

}  // namespace

// Asks the component for its items one at a time and stores each as a big-endian child of 'soun'.
// An item that SCGetInfo refuses is left out without failing the call, while a failed insertion
// ends it. *settings stays null until the container is complete, so the caller never receives a
// partial one.
VYStatus StdSound1GetSettingsAsAtomContainer(StdSoundGlobals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    VYAtom soun = 0;
    if (VYStatus err = VYInsertChild(c.get(), kParentAtomIsContainer, kSettingsRootAtom, 1, 0, 0, nullptr, &soun))
        return err;
    uint8_t bytes[8] = {};
    OSType format = 0;
    if (SCGetInfo(g->self, kSCSoundCompressionType, &format) == kErrNone) {
        StoreBE32(bytes, format);
        if (VYStatus err = Insert(c.get(), soun, kSCSoundCompressionType, bytes, 4)) return err;
    }
    UnsignedFixed rate = 0, input = 0;
    if (SCGetInfo(g->self, kSCSoundSampleRateType, &rate) == kErrNone) {
        StoreBE32(bytes, rate);
        if (VYStatus err = Insert(c.get(), soun, kSCSoundSampleRateType, bytes, 4)) return err;
    }
    // The input rate is stored only when it is set and differs from the output rate. If the output
    // rate could not be read, rate is still 0 and any nonzero input rate is stored.
    if (SCGetInfo(g->self, kSCSoundInputSampleRateType, &input) == kErrNone && input != 0 && input != rate) {
        StoreBE32(bytes, input);
        if (VYStatus err = Insert(c.get(), soun, kSCSoundInputSampleRateType, bytes, 4)) return err;
    }
    UInt16 half = 0;
    if (SCGetInfo(g->self, kSCSoundSampleSizeType, &half) == kErrNone) {
        StoreBE16(bytes, half);
        if (VYStatus err = Insert(c.get(), soun, kSCSoundSampleSizeType, bytes, 2)) return err;
    }
    if (SCGetInfo(g->self, kSCSoundChannelCountType, &half) == kErrNone) {
        StoreBE16(bytes, half);
        if (VYStatus err = Insert(c.get(), soun, kSCSoundChannelCountType, bytes, 2)) return err;
    }
    if (format != 0) {
        OwnedHandle wave;
        if (SCGetInfo(g->self, kSCCodecSettingsType, wave.out()) == kErrNone && wave.get()) {
            // Insert receives a raw pointer into the handle and allocates while using it, so the
            // block must not move until the insertion returns.
            HLock(wave.get());
            const VYStatus err = Insert(c.get(), soun, kSCCodecSettingsType, *wave.get(),
                                        static_cast<size_t>(GetHandleSize(wave.get())));
            HUnlock(wave.get());
            if (err) return err;
        }
    }
    // Eight bytes: the version in the first four, zeros in the last four.
    uint8_t version[8] = {};
    StoreBE32(version, kStdSoundCompressionVersion);
    if (VYStatus err = Insert(c.get(), soun, kVersionAtom, version, sizeof version)) return err;
    *settings = c.release();
    return kErrNone;
}

// Applies the stored items one by one. Absent atoms leave their setting alone, and a container
// without 'soun' succeeds with no change. Errors from SCSetInfo do not stop the rest, but a failed
// copy returns at once, with the items before it already applied.
VYStatus StdSound1SetSettingsFromAtomContainer(StdSoundGlobals* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = VYValidateAtomContainer(settings)) return err;
    const VYAtom soun = VYFindChildByID(settings, kParentAtomIsContainer, kSettingsRootAtom, 1, nullptr);
    if (!soun) return kErrNone;
    auto child = [&](OSType type) { return VYFindChildByID(settings, soun, type, 1, nullptr); };
    bool haveFormat = false, formatAccepted = false;
    OSType format = 0;
    if (const VYAtom a = child(kSCSoundCompressionType)) {
        uint8_t bytes[4];
        if (VYStatus err = VYCopyAtomDataToPtr(settings, a, false, 4, bytes, nullptr)) return err;
        format = LoadBE32(bytes);
        haveFormat = true;
        // SCSetInfo gets a copy because it takes a writable pointer; format must keep the stored
        // value for the 'cdec' checks at the end.
        OSType value = format;
        formatAccepted = SCSetInfo(g->self, kSCSoundCompressionType, &value) == kErrNone;
    }
    for (OSType type : {kSCSoundSampleRateType, kSCSoundInputSampleRateType}) {
        if (const VYAtom a = child(type)) {
            uint8_t bytes[4];
            if (VYStatus err = VYCopyAtomDataToPtr(settings, a, false, 4, bytes, nullptr)) return err;
            UnsignedFixed value = LoadBE32(bytes);
            SCSetInfo(g->self, type, &value);
        }
    }
    for (OSType type : {kSCSoundSampleSizeType, kSCSoundChannelCountType}) {
        if (const VYAtom a = child(type)) {
            uint8_t bytes[2];
            if (VYStatus err = VYCopyAtomDataToPtr(settings, a, false, 2, bytes, nullptr)) return err;
            UInt16 value = LoadBE16(bytes);
            SCSetInfo(g->self, type, &value);
        }
    }
    // Handled last because it depends on whether the format was present and accepted. With no
    // 'cdec' atom, no compressor settings call is made at all.
    const VYAtom cdec = child(kSCCodecSettingsType);
    if (!cdec) return kErrNone;
    OwnedHandle data(NewHandle(0));
    if (!data.get()) return MemErrorOr(kErrMemFull);
    if (VYStatus err = VYCopyAtomDataToHandle(settings, cdec, data.get())) return err;
    Handle install = data.get();
    // Data that cannot belong to the format now in force is replaced by a null pointer in the call
    // below, so a present but unsuitable 'cdec' still makes a call, unlike an absent one.
    if (!haveFormat || !formatAccepted || CodecLessFormat(format) || NamesAnotherFormat(data.get(), format))
        install = nullptr;
    SCSetInfo(g->self, kSCCodecSettingsType, install ? &install : nullptr);
    return kErrNone;
}

// Divides the 16.16 rate by 1000, rounds to three decimals and trims trailing zeros. The result is
// a Pascal string of at most six characters plus its length byte, with no terminating zero.
void FormatKilohertz(UnsignedFixed rate, StringPtr text) {
    constexpr UnsignedFixed kHalfRange = 0x7FFF0000;
    constexpr Fixed kThousand = 1000 << 16;
    UInt32 khz;
    // From here up, rate - kHalfRange would reach 0x80000000, which no longer fits a signed Fixed,
    // so the result is pinned.
    if (rate >= 0xFFFF0000u) {
        khz = 0x004188F5;  // 65.535
    } else if (rate >= 0x80000000u) {
        // FixDiv is signed, and rates from 32768 Hz up would look negative, so the rate is divided
        // in two positive parts. For 44100 Hz: 11333 / 1000 + 32767 / 1000 = 11.333 + 32.767 =
        // 44.1.
        khz = static_cast<UInt32>(FixDiv(static_cast<Fixed>(rate - kHalfRange), kThousand)) +
              static_cast<UInt32>(FixDiv(static_cast<Fixed>(kHalfRange), kThousand));
    } else {
        khz = static_cast<UInt32>(FixDiv(static_cast<Fixed>(rate), kThousand));
    }
    UInt32 whole = khz >> 16;
    // Adding 0x8000 rounds to the nearest thousandth. A fraction of 0xFFFF rounds up to 1000,
    // which the next test carries into the whole part.
    UInt32 thousandths = static_cast<UInt32>(((static_cast<uint64_t>(khz & 0xFFFF) * 1000) + 0x8000) >> 16);
    if (thousandths >= 1000) {
        ++whole;
        thousandths -= 1000;
    }
    char buffer[32];
    int n = whole ? std::snprintf(buffer, sizeof buffer, "%u.%03u", whole, thousandths)
                  : std::snprintf(buffer, sizeof buffer, ".%03u", thousandths);
    while (n > 0 && buffer[n - 1] == '0') --n;
    // The zero trimming stops at the point, so "40.000" becomes "40." and then "40", keeping the
    // zero of the whole part. ".000" loses everything and becomes "0" below.
    if (n > 0 && buffer[n - 1] == '.') --n;
    if (n == 0) buffer[n++] = '0';
    text[0] = static_cast<unsigned char>(n);
    std::memcpy(text + 1, buffer, static_cast<size_t>(n));
}

namespace {

// One line: the template with its first "^0" from the second character on replaced by the value.
VYStatus substituteAndAppend(ConstStringPtr templ, ConstStringPtr value, Handle text) {
    // A template "Rate: ^0 kHz" with the value "44.1" gives "Rate: 44.1 kHz": at is 6 and copying
    // resumes at 8. Without a placeholder, at stays equal to length and the template is appended
    // unchanged, the value unused.
    const unsigned char* t = templ + 1;
    const size_t length = templ[0];
    size_t at = length;
    for (size_t i = 1; i + 1 < length; ++i) {
        if (t[i] == '^' && t[i + 1] == '0') {
            at = i;
            break;
        }
    }
    std::vector<uint8_t> line(t, t + std::min(at, length));
    if (at < length) {
        line.insert(line.end(), value + 1, value + 1 + value[0]);
        line.insert(line.end(), t + at + 2, t + length);
    }
    // Carriage return, the line ending of the settings text.
    line.push_back(13);
    return PtrAndHand(line.data(), text, static_cast<Size>(line.size()));
}

// Cuts the text at 255 bytes, the most a length byte can express.
void PString(const std::string& s, StringPtr out) {
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, s.data(), n);
}

// The name of the first compressor (else decompressor) of the format; false when there is none.
bool FormatName(OSType format, StringPtr name) {
    for (OSType type : {kSoundCompressorComponentType, kSoundDecompressorComponentType}) {
        const ComponentDescription looking{type, format, 0, 0, 0};
        const Component c = FindNextComponent(nullptr, &looking);
        // The decompressor type is tried only when no compressor exists. The first component found
        // settles the answer, even if it has no name.
        if (!c) continue;
        OwnedHandle h(NewHandle(0));
        if (h.get() && GetComponentInfo(c, nullptr, h.get(), nullptr, nullptr) == kErrNone &&
            GetHandleSize(h.get()) > 1 && (*h.get())[0] != 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(*h.get());
            // The length byte is limited to the bytes the handle really holds, so a wrong length
            // cannot cause a read past its end.
            const size_t n = std::min<size_t>(p[0], static_cast<size_t>(GetHandleSize(h.get())) - 1);
            name[0] = static_cast<unsigned char>(n);
            std::memcpy(name + 1, p + 1, n);
        } else {
            // Without a usable name, the format's four characters stand in, high byte first:
            // 0x696D6134 gives "ima4".
            const char chars[4] = {static_cast<char>(format >> 24), static_cast<char>(format >> 16),
                                   static_cast<char>(format >> 8), static_cast<char>(format)};
            PString(std::string(chars, 4), name);
        }
        return true;
    }
    return false;
}

}  // namespace

// Builds the text from string templates in the component's resources. Every path returns kErrNone;
// a failure shows only as a null *out, so callers must test the handle. On success the caller
// receives the handle.
VYStatus StdSound1GetSettingsAsText(StdSoundGlobals* g, Handle* out) {
    if (!out) return kErrNone;
    *out = nullptr;
    const SInt16 previous = CurResFile();
    Handle text = NewHandle(0);
    // Each step runs only if the one before succeeded, and the cleanup below closes just what was
    // opened, in reverse order, before making the previous resource file current again.
    const SInt16 shared = text ? VYStartUsingSharedResourceFile() : kResFileNotOpened;
    const SInt16 own = shared != kResFileNotOpened ? OpenComponentResFile(g->self) : kResFileNotOpened;
    bool failed = !text || shared == kResFileNotOpened || own == kResFileNotOpened;
    VYStatus err = kErrNone;
    auto line = [&](SInt16 index, ConstStringPtr value) {
        // After the first failed append, later lines do nothing; err is checked once, after the
        // last line.
        if (err) return;
        Str255 templ{};
        GetComponentIndString(g->self, templ, kStdSoundTextStrings, index);
        err = substituteAndAppend(templ, value, text);
    };
    if (!failed) {
        Str255 value{};
        OSType format = 0;
        if (SCGetInfo(g->self, kSCSoundCompressionType, &format) == kErrNone) {
            // String 2 is the value shown for the four formats tested below, and it also remains
            // when FormatName finds no component.
            GetComponentIndString(g->self, value, kStdSoundTextStrings, 2);
            if (format != kSoundFormatRaw && format != kSoundFormatTwos && format != kSoundFormatSowt &&
                format != kSoundFormatNone) {
                Str255 name{};
                if (FormatName(format, name)) std::memcpy(value, name, sizeof name);
            }
            line(1, value);
        }
        // The string indexes do not follow the output order: the rate uses template 5 but comes
        // second, before sample size (3) and channels (4).
        UnsignedFixed rate = 0;
        if (SCGetInfo(g->self, kSCSoundSampleRateType, &rate) == kErrNone) {
            FormatKilohertz(rate, value);
            line(5, value);
        }
        UInt16 half = 0;
        if (SCGetInfo(g->self, kSCSoundSampleSizeType, &half) == kErrNone) {
            PString(std::to_string(half), value);
            line(3, value);
        }
        if (SCGetInfo(g->self, kSCSoundChannelCountType, &half) == kErrNone) {
            PString(std::to_string(half), value);
            line(4, value);
        }
        failed = err != kErrNone;
    }
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
    UseResFile(previous);
    // A text that is missing lines because of an error is discarded, not returned.
    if (failed) {
        DisposeHandle(text);
        return kErrNone;
    }
    *out = text;
    return kErrNone;
}

}  // namespace stdsound
