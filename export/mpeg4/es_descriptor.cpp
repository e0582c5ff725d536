// The ES descriptor's reader and writer, and the operations on the audio sample entries and image
// descriptions that carry one.
#include <algorithm>
#include <cstring>

#include "export/mpeg4/mp4_structures.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt8 kTagES = 0x03;
constexpr UInt8 kTagDecoderConfig = 0x04;
constexpr UInt8 kTagDecoderSpecificInfo = 0x05;
constexpr UInt8 kTagSLConfig = 0x06;
constexpr size_t kDecoderConfigFields = 13;  // object type, stream type, buffer size, two rates

// A descriptor's tag and size at p; the contents begin at *contents. False when the tag is not
// `tag`, the size field runs past `end` or takes a fifth byte.
bool ReadHeader(const UInt8* p, const UInt8* end, UInt8 tag, size_t* size, const UInt8** contents) {
    if (p >= end || *p != tag) return false;
    ++p;
    size_t value = 0;
    for (int i = 0;; ++i) {
        if (i == 4 || p >= end) return false;
        const UInt8 b = *p++;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *size = value;
    *contents = p;
    return true;
}

UInt8* PutHeader(UInt8* p, UInt8 tag, size_t size) {
    *p++ = tag;
    const size_t n = ESDescriptorSizeFieldLength(size);
    for (size_t i = n; i-- > 0;) *p++ = static_cast<UInt8>(((size >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
    return p;
}

size_t InfoSize(const ESDescriptorRecord* record) {
    return record->decoderSpecificInfo ? static_cast<size_t>(std::max<Size>(GetHandleSize(record->decoderSpecificInfo), 0))
                                       : 0;
}

void InitESD(ESDescriptorRecord* record, UInt8 objectType, UInt8 streamType) {
    *record = ESDescriptorRecord{};
    record->flags = kESPriorityMask;  // priority 31, no optional fields
    record->objectTypeIndication = objectType;
    record->streamType = streamType;
    record->bufferSizeDB = 4096;
    record->maxBitrate = 4096;
    record->avgBitrate = 4096;
    record->slPredefined = 2;
}

void LowerPriority(ESDescriptorRecord* record) {
    record->flags = static_cast<UInt16>((record->flags & ~kESPriorityMask) | kESLowerPriority);
}

// The entry's 'esds' atom at byte 36 with the descriptor after it, checked against the handle.
VYStatus AudioDescriptorBytes(Handle entry, const UInt8** bytes, size_t* length) {
    if (!entry || !*entry) return kErrParam;
    const Size handleSize = GetHandleSize(entry);
    if (handleSize < Size(kAudioSampleEntrySize + kEsdsHeaderSize)) return kErrParam;
    const auto* p = reinterpret_cast<const UInt8*>(*entry);
    const UInt32 entrySize = LoadBE32(p);
    if (entrySize > UInt64(handleSize) || entrySize < kAudioSampleEntrySize + kEsdsHeaderSize) return kErrParam;
    if (LoadBE32(p + kAudioSampleEntrySize) != entrySize - kAudioSampleEntrySize ||
        LoadBE32(p + kAudioSampleEntrySize + 4) != kEsdsAtomType)
        return kErrParam;
    *bytes = p + kAudioSampleEntrySize + kEsdsHeaderSize;
    *length = entrySize - kAudioSampleEntrySize - kEsdsHeaderSize;
    return kErrNone;
}

// The decoder specific info of a read record copied into the caller's handle (resized).
VYStatus CopyInfo(ESDescriptorRecord& record, Handle info) {
    const Size n = record.decoderSpecificInfo ? GetHandleSize(record.decoderSpecificInfo) : 0;
    VYStatus err = VYSetHandleSize(info, n);
    if (err == kErrNone && n > 0) std::memcpy(*info, *record.decoderSpecificInfo, size_t(n));
    DisposeHandle(record.decoderSpecificInfo);
    record.decoderSpecificInfo = nullptr;
    return err;
}

VYStatus AddAudioInfo(Handle entry, UInt8 objectType, Handle info, const UInt32* rates, Boolean lowerPriority) {
    if (!entry) return kErrParam;
    ESDescriptorRecord record;
    ISOUtils_InitAudioESD(&record, objectType);
    record.decoderSpecificInfo = info;
    if (rates) {
        record.avgBitrate = rates[0];
        record.maxBitrate = rates[1];
        record.bufferSizeDB = rates[2];
    }
    if (lowerPriority) LowerPriority(&record);
    return ISOUtils_AddAudioESD(entry, &record);
}

VYStatus AddVideoInfo(ImageDescriptionHandle description, UInt8 objectType, Handle info, const UInt32* rates,
                      Boolean lowerPriority) {
    if (!description) return kErrParam;
    ESDescriptorRecord record;
    ISOUtils_InitVideoESD(&record, objectType);
    record.decoderSpecificInfo = info;
    if (rates) {
        record.avgBitrate = rates[0];
        record.maxBitrate = rates[1];
        record.bufferSizeDB = rates[2];
    }
    if (lowerPriority) LowerPriority(&record);
    return ISOUtils_AddVideoESD(description, &record);
}

}  // namespace

size_t ESDescriptorSizeFieldLength(size_t size) {
    if (size <= 0x7F) return 1;
    if (size <= 0x3FFF) return 2;
    if (size <= 0x1FFFFF) return 3;
    if (size <= kESDescriptorMaxSize) return 4;
    return 0;
}

size_t ESDescriptorWrittenSize(size_t d) {
    if (d > kESDescriptorMaxSize) return 0;
    const size_t c = 14 + d + ESDescriptorSizeFieldLength(d);
    if (c > kESDescriptorMaxSize) return 0;
    const size_t e = c + ESDescriptorSizeFieldLength(c) + 7;
    if (e > kESDescriptorMaxSize) return 0;
    return 1 + ESDescriptorSizeFieldLength(e) + e;
}

VYStatus rReadES_Descriptor(const void* bytes, size_t length, ESDescriptorRecord* record) {
    if (!bytes || !record) return kErrESDescriptorMalformed;
    const auto* p = static_cast<const UInt8*>(bytes);
    const UInt8* end = p + length;
    size_t size;
    const UInt8* q;
    if (!ReadHeader(p, end, kTagES, &size, &q) || size > size_t(end - q)) return kErrESDescriptorMalformed;
    const UInt8* esEnd = q + size;
    if (esEnd - q < 3) return kErrESDescriptorMalformed;
    ESDescriptorRecord r{};
    r.esID = LoadBE16(q);
    r.flags = q[2];
    q += 3;
    if (r.flags & kESFlagStreamDependence) {
        if (esEnd - q < 2) return kErrESDescriptorMalformed;
        q += 2;
    }
    if (r.flags & kESFlagURL) {
        if (esEnd - q < 1 || size_t(*q) > size_t(esEnd - q - 1)) return kErrESDescriptorMalformed;
        q += 1 + *q;
    }
    if (r.flags & kESFlagOCRStream) {
        if (esEnd - q < 2) return kErrESDescriptorMalformed;
        q += 2;
    }
    if (!ReadHeader(q, esEnd, kTagDecoderConfig, &size, &q) || size > size_t(esEnd - q) ||
        size < kDecoderConfigFields)
        return kErrESDescriptorMalformed;
    r.objectTypeIndication = q[0];
    r.streamType = q[1];
    r.bufferSizeDB = (UInt32(q[2]) << 16) | (UInt32(q[3]) << 8) | q[4];
    r.maxBitrate = LoadBE32(q + 5);
    r.avgBitrate = LoadBE32(q + 9);
    q += kDecoderConfigFields;
    // The decoder specific info must follow the fields at once, and the SL configuration it.
    if (!ReadHeader(q, esEnd, kTagDecoderSpecificInfo, &size, &q) || size > size_t(esEnd - q))
        return kErrESDescriptorMalformed;
    const UInt8* info = q;
    const size_t infoSize = size;
    q += size;
    if (!ReadHeader(q, esEnd, kTagSLConfig, &size, &q) || size < 1 || size > size_t(esEnd - q))
        return kErrESDescriptorMalformed;
    r.slPredefined = q[0];
    r.decoderSpecificInfo = NewHandleClear(static_cast<Size>(infoSize));
    if (!r.decoderSpecificInfo) return kErrESDescriptorMalformed;
    if (infoSize) std::memcpy(*r.decoderSpecificInfo, info, infoSize);
    *record = r;
    return kErrNone;
}

VYStatus rWriteES_Descriptor(const ESDescriptorRecord* record, void* buffer, size_t capacity, size_t* written) {
    if (!record || !buffer) return kErrESDescriptorMalformed;
    const size_t d = InfoSize(record);
    const size_t total = ESDescriptorWrittenSize(d);
    if (total == 0 || total > capacity) return kErrESDescriptorMalformed;
    const size_t c = 14 + d + ESDescriptorSizeFieldLength(d);
    const size_t e = c + ESDescriptorSizeFieldLength(c) + 7;
    auto* p = static_cast<UInt8*>(buffer);
    p = PutHeader(p, kTagES, e);
    StoreBE16(p, record->esID);
    // The optional fields are not written, so the flags that would announce them are not either:
    // a reader would take the decoder configuration's bytes for them.
    p[2] = static_cast<UInt8>(record->flags & ~(kESFlagStreamDependence | kESFlagURL | kESFlagOCRStream));
    p += 3;
    p = PutHeader(p, kTagDecoderConfig, c);
    p[0] = record->objectTypeIndication;
    p[1] = record->streamType;
    p[2] = static_cast<UInt8>(record->bufferSizeDB >> 16);
    p[3] = static_cast<UInt8>(record->bufferSizeDB >> 8);
    p[4] = static_cast<UInt8>(record->bufferSizeDB);
    StoreBE32(p + 5, record->maxBitrate);
    StoreBE32(p + 9, record->avgBitrate);
    p += kDecoderConfigFields;
    p = PutHeader(p, kTagDecoderSpecificInfo, d);
    if (d) std::memcpy(p, *record->decoderSpecificInfo, d);
    p += d;
    p = PutHeader(p, kTagSLConfig, 1);
    *p++ = record->slPredefined;
    if (written) *written = static_cast<size_t>(p - static_cast<UInt8*>(buffer));
    return kErrNone;
}

void ISOUtils_InitAudioESD(ESDescriptorRecord* record, UInt8 objectType) {
    if (record) InitESD(record, objectType, kESStreamTypeAudio);
}

void ISOUtils_InitVideoESD(ESDescriptorRecord* record, UInt8 objectType) {
    if (record) InitESD(record, objectType, kESStreamTypeVisual);
}

// ---- Audio sample entries ---------------------------------------------------------------------

VYStatus ISOUtils_AddAudioESD(Handle entry, const ESDescriptorRecord* record) {
    if (!entry || !record) return kErrParam;
    if (GetHandleSize(entry) < Size(kAudioSampleEntrySize)) return kErrParam;
    const size_t descriptor = ESDescriptorWrittenSize(InfoSize(record));
    if (descriptor == 0) return kErrESDescriptorMalformed;
    const size_t total = kAudioSampleEntrySize + kEsdsHeaderSize + descriptor;
    if (VYStatus err = VYSetHandleSize(entry, static_cast<Size>(total))) return err;
    auto* p = reinterpret_cast<UInt8*>(*entry);
    StoreBE32(p, static_cast<UInt32>(total));
    UInt8* atom = p + kAudioSampleEntrySize;
    StoreBE32(atom, static_cast<UInt32>(kEsdsHeaderSize + descriptor));
    StoreBE32(atom + 4, kEsdsAtomType);
    StoreBE32(atom + 8, 0);
    return rWriteES_Descriptor(record, atom + kEsdsHeaderSize, descriptor);
}

VYStatus ISOUtils_GetAudioESD(Handle entry, ESDescriptorRecord* record) {
    if (!record) return kErrParam;
    *record = ESDescriptorRecord{};
    const UInt8* bytes;
    size_t length;
    if (VYStatus err = AudioDescriptorBytes(entry, &bytes, &length)) return err;
    return rReadES_Descriptor(bytes, length, record);
}

UInt8 ISOUtils_GetAudioObjectType(Handle entry) {
    ESDescriptorRecord record;
    if (ISOUtils_GetAudioESD(entry, &record) != kErrNone) return 0;
    DisposeHandle(record.decoderSpecificInfo);
    return record.objectTypeIndication;
}

VYStatus ISOUtils_GetAudioDecoderSpecificInfo(Handle entry, Handle info) {
    if (!entry || !info) return kErrParam;
    ESDescriptorRecord record;
    if (VYStatus err = ISOUtils_GetAudioESD(entry, &record)) return err;
    return CopyInfo(record, info);
}

VYStatus ISOUtils_GetAudioDecoderSpecificInfoAndDecoderConfigDescParams(Handle entry, Handle info,
                                                                     UInt32* averageBitRate,
                                                                     UInt32* maximumBitRate, UInt32* bufferSize) {
    if (!entry || !info || !averageBitRate || !maximumBitRate || !bufferSize) return kErrParam;
    ESDescriptorRecord record;
    if (VYStatus err = ISOUtils_GetAudioESD(entry, &record)) return err;
    if (VYStatus err = CopyInfo(record, info)) return err;
    *averageBitRate = record.avgBitrate;
    *maximumBitRate = record.maxBitrate;
    *bufferSize = record.bufferSizeDB;
    return kErrNone;
}

VYStatus ISOUtils_AddAudioDecoderSpecificInfo(Handle entry, UInt8 objectType, Handle info, Boolean lowerPriority) {
    return AddAudioInfo(entry, objectType, info, nullptr, lowerPriority);
}

VYStatus ISOUtils_AddAudioDecoderSpecificInfoAndDecoderConfigDescParams(Handle entry, UInt8 objectType,
                                                                     Handle info, UInt32 averageBitRate,
                                                                     UInt32 maximumBitRate, UInt32 bufferSize,
                                                                     Boolean lowerPriority) {
    const UInt32 rates[3] = {averageBitRate, maximumBitRate, bufferSize};
    return AddAudioInfo(entry, objectType, info, rates, lowerPriority);
}

VYStatus ISOUtils_AdjustAudioESDStreamPriority(Handle entry) {
    ESDescriptorRecord record;
    if (ISOUtils_GetAudioESD(entry, &record) == kErrNone) {
        LowerPriority(&record);
        (void)ISOUtils_AddAudioESD(entry, &record);
        DisposeHandle(record.decoderSpecificInfo);
    }
    return kErrNone;
}

// ---- Image descriptions -----------------------------------------------------------------------

VYStatus ISOUtils_AddVideoESD(ImageDescriptionHandle description, const ESDescriptorRecord* record) {
    if (!description || !record) return kErrParam;
    const size_t descriptor = ESDescriptorWrittenSize(InfoSize(record));
    if (descriptor == 0) return kErrESDescriptorMalformed;
    Handle extension = nullptr;
    VYStatus err = GetImageDescriptionExtension(description, &extension, kEsdsAtomType, 1);
    const bool had = err == kErrNone;
    if (had) {
        const Size old = GetHandleSize(extension);
        err = VYSetHandleSize(extension, static_cast<Size>(4 + descriptor));
        if (err == kErrNone && old < 4) std::memset(*extension, 0, 4);
    } else if (err == kErrAtomNotFound) {
        extension = NewHandleClear(static_cast<Size>(4 + descriptor));
        err = extension ? kErrNone : kErrMemFull;
    }
    if (err == kErrNone) err = rWriteES_Descriptor(record, *extension + 4, descriptor);
    if (err == kErrNone && had) err = RemoveImageDescriptionExtension(description, kEsdsAtomType, 1);
    if (err == kErrNone) err = AddImageDescriptionExtension(description, extension, kEsdsAtomType);
    DisposeHandle(extension);
    return err;
}

VYStatus ISOUtils_GetVideoESD(ImageDescriptionHandle description, ESDescriptorRecord* record) {
    if (!description || !record) return kErrParam;
    *record = ESDescriptorRecord{};
    Handle extension = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(description, &extension, kEsdsAtomType, 1)) return err;
    const Size size = GetHandleSize(extension);
    const VYStatus err = size < 4 ? kErrESDescriptorMalformed
                                  : rReadES_Descriptor(*extension + 4, size_t(size) - 4, record);
    DisposeHandle(extension);
    return err;
}

VYStatus ISOUtils_GetImaeDescriptionESD(ImageDescriptionHandle description, ESDescriptorRecord* record) {
    return ISOUtils_GetVideoESD(description, record);
}

VYStatus ISOUtils_GetVideoDecoderSpecificInfo(ImageDescriptionHandle description, Handle info) {
    if (!description || !info) return kErrParam;
    ESDescriptorRecord record;
    if (VYStatus err = ISOUtils_GetVideoESD(description, &record)) return err;
    return CopyInfo(record, info);
}

VYStatus ISOUtils_GetVideoDecoderSpecificInfoAndDecoderConfigDescParams(ImageDescriptionHandle description,
                                                                     Handle info, UInt32* averageBitRate,
                                                                     UInt32* maximumBitRate, UInt32* bufferSize) {
    if (!description || !info || !averageBitRate || !maximumBitRate || !bufferSize) return kErrParam;
    ESDescriptorRecord record;
    if (VYStatus err = ISOUtils_GetVideoESD(description, &record)) return err;
    if (VYStatus err = CopyInfo(record, info)) return err;
    *averageBitRate = record.avgBitrate;
    *maximumBitRate = record.maxBitrate;
    *bufferSize = record.bufferSizeDB;
    return kErrNone;
}

VYStatus ISOUtils_AddVideoDecoderSpecificInfo(ImageDescriptionHandle description, UInt8 objectType, Handle info,
                                           Boolean lowerPriority) {
    return AddVideoInfo(description, objectType, info, nullptr, lowerPriority);
}

VYStatus ISOUtils_AddVideoDecoderSpecificInfoAndDecoderConfigDescParams(ImageDescriptionHandle description,
                                                                     UInt8 objectType, Handle info,
                                                                     UInt32 averageBitRate, UInt32 maximumBitRate,
                                                                     UInt32 bufferSize, Boolean lowerPriority) {
    const UInt32 rates[3] = {averageBitRate, maximumBitRate, bufferSize};
    return AddVideoInfo(description, objectType, info, rates, lowerPriority);
}

VYStatus ISOUtils_AdjustVideoESDStreamPriority(ImageDescriptionHandle description) {
    ESDescriptorRecord record;
    if (ISOUtils_GetVideoESD(description, &record) == kErrNone) {
        LowerPriority(&record);
        (void)ISOUtils_AddVideoESD(description, &record);
        DisposeHandle(record.decoderSpecificInfo);
    }
    return kErrNone;
}

// ---- MPEG-4 visual ----------------------------------------------------------------------------

namespace {

bool IsMP4V(ImageDescriptionHandle description) {
    return description && *description && GetHandleSize(description) >= Size(kImageDescriptionFixedSize) &&
           LoadBE32(*description + kIDCodecType) == kMP4VCodecType;
}

struct ProfileRow {
    UInt32 macroblocksPerFrame;
    UInt32 macroblocksPerSecond;
    UInt32 bitRate;  // kbit/s
    UInt8 indication;
};
constexpr ProfileRow kProfileRows[] = {
    {99, 1485, 64, 0x08},     {99, 1485, 64, 0x01},     {99, 2970, 128, 0xF0},   {99, 2970, 128, 0xF1},
    {396, 5940, 128, 0x02},   {396, 5940, 384, 0xF2},   {396, 11880, 384, 0x03}, {396, 11880, 768, 0xF3},
    {792, 23760, 3000, 0xF4}, {1620, 48600, 8000, 0xF5},
};

}  // namespace

VYStatus getMP4VHeaders(ImageDescriptionHandle description, Handle* headers, SInt32* size) {
    if (!IsMP4V(description)) return kErrParam;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    ESDescriptorRecord record;
    if (ISOUtils_GetVideoESD(description, &record) == kErrNone) {
        DisposeHandle(h);
        h = record.decoderSpecificInfo;
    }
    if (size) *size = static_cast<SInt32>(GetHandleSize(h));
    if (headers)
        *headers = h;
    else
        DisposeHandle(h);
    return kErrNone;
}

VYStatus getMP4VTrailers(ImageDescriptionHandle description, Handle* trailers, SInt32* size) {
    if (!IsMP4V(description)) return kErrParam;
    static constexpr UInt8 kEndCode[4] = {0x00, 0x00, 0x01, 0xB1};
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(kEndCode, &h, 4)) return err;
    if (size) *size = 4;
    if (trailers)
        *trailers = h;
    else
        DisposeHandle(h);
    return kErrNone;
}

VYStatus MP4V_GetDecoderSpecificInfo(ImageDescriptionHandle description, Handle info) {
    if (!info) return kErrParam;
    (void)ISOUtils_GetVideoDecoderSpecificInfo(description, info);
    return kErrNone;
}

UInt8 MP4VCheckImageSizeForProfileLevel(UInt8 profileLevel, SInt32 width, SInt32 height, Fixed frameRate,
                                        SInt32 dataRate, UInt32 excludedMask) {
    constexpr size_t kRows = sizeof kProfileRows / sizeof kProfileRows[0];
    size_t start = 0;
    if (profileLevel != 0) {
        for (size_t i = 0; i < kRows; ++i)
            if (kProfileRows[i].indication == profileLevel && !(kProfileRows[i].indication & excludedMask)) {
                start = i;
                break;
            }
    }
    const UInt64 w = width > 0 ? UInt64(width) : 0, h = height > 0 ? UInt64(height) : 0;
    const UInt64 perFrame = ((w + 15) / 16) * ((h + 15) / 16);
    const double perSecondValue = double(perFrame) * (double(frameRate) / 65536.0);
    const UInt64 perSecond = perSecondValue > 0 ? UInt64(std::min(perSecondValue, 1e18)) : 0;
    const UInt64 rate = dataRate > 0 ? UInt64(dataRate) : 0;
    auto fits = [&](const ProfileRow& row) {
        return perFrame <= row.macroblocksPerFrame && perSecond <= row.macroblocksPerSecond && rate <= row.bitRate;
    };
    // A level of 0 asks for none in particular: the first row that fits answers, never 0 for a fit.
    if (profileLevel != 0 && fits(kProfileRows[start])) return profileLevel;
    for (size_t i = start; i < kRows; ++i)
        if (!(kProfileRows[i].indication & excludedMask) && fits(kProfileRows[i])) return kProfileRows[i].indication;
    return 0;
}

VYStatus MP4GetVideoDecoderSpecificInfo(ImageDescriptionHandle description, Handle info,
                                        VYMovieErrorTarget errorTarget) {
    if (!description || !info) return kErrParam;
    Handle extension = nullptr;
    if (VYStatus err = GetImageDescriptionExtension(description, &extension, kEsdsAtomType, 1)) return err;
    const Size size = GetHandleSize(extension);
    ESDescriptorRecord record{};
    const VYStatus read = size < 4 ? kErrESDescriptorMalformed
                                   : rReadES_Descriptor(*extension + 4, size_t(size) - 4, &record);
    DisposeHandle(extension);
    if (read != kErrNone) {
        if (errorTarget) {
            WeakVYAddMovieError(0, errorTarget, kMP4VReportHeaderData, 0);
            WeakVYAddMovieError(0, errorTarget, kMP4VReportInvalidHeader, 0);
        }
        return kErrInvalidMovie;
    }
    return CopyInfo(record, info);
}
