// Codec lookup and the calls that ask a codec about itself.
#include "host/icm/codec_lookup.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// The choices are recognised by identity. This test has to come before a codec argument is used as
// a component, because the other branch of each caller hands it to GetComponentInfo.
bool IsChoice(CodecComponent c) {
    return c == AnyCodec() || c == BestSpeedCodec() || c == BestFidelityCodec() ||
           c == BestCompressionCodec();
}

// Each component found is passed back in to continue the search after it, so the result keeps the
// order of FindNextComponent, on which "first registered" rests here. A cType of 0 matches every
// subtype, which GetCodecNameList uses to list a whole kind.
std::vector<Component> CodecsOf(OSType kind, CodecType cType) {
    std::vector<Component> found;
    ComponentDescription looking{kind, cType, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(c, &looking))
        found.push_back(c);
    return found;
}

// The codec's information without choosing (the component itself).
VYStatus InfoOf(Component c, CodecInfo* info) {
    // The public resource is tried first because it needs no instance. Its handle belongs to this
    // function and is disposed on both outcomes. A resource shorter than kCodecInfoSize is an
    // error and does not fall back to asking the codec; of a longer one only the first
    // kCodecInfoSize bytes are taken.
    Handle h = nullptr;
    if (GetComponentPublicResource(c, kCodecInfoResourceType, kCodecInfoPublicResourceID, &h) == kErrNone &&
        h != nullptr) {
        const Size size = GetHandleSize(h);
        const VYStatus err = size >= static_cast<Size>(kCodecInfoSize) ? kErrNone : kErrParam;
        if (err == kErrNone) std::memcpy(info->bytes, *h, kCodecInfoSize);
        DisposeHandle(h);
        return err;
    }
    ComponentInstance ci = nullptr;
    // Without a resource the codec has to be opened for the question, and it is closed again
    // whatever it answers.
    if (VYStatus err = OpenAComponent(c, &ci)) return err;
    const VYStatus err = ImageCodecGetCodecInfo(ci, info);
    CloseComponent(ci);
    return err;
}

// The codec of that kind a choice names, or null.
Component Choose(OSType kind, CodecType cType, CodecComponent choice) {
    std::vector<Component> all = CodecsOf(kind, cType);
    if (all.empty()) return nullptr;
    // Returned before any information is read, so this choice opens no codec.
    if (choice == AnyCodec()) return all.front();
    // Larger is better for accuracy and level; a smaller speed value is a faster codec.
    const bool compress = kind == kImageCompressorComponentType;
    // Every measure is turned into "larger wins". Speed is negated for that: speeds of 200 and 50
    // score -200 and -50, so the codec with 50 is chosen. The signed 64-bit type holds the negated
    // unsigned 16-bit value.
    auto score = [&](const CodecInfo& info) -> int64_t {
        if (choice == BestFidelityCodec())
            return info.bytes[compress ? kCodecInfoCompressionAccuracy : kCodecInfoDecompressionAccuracy];
        if (choice == BestCompressionCodec()) return info.bytes[kCodecInfoCompressionLevel];
        return -int64_t{
            LoadBE16(info.bytes + (compress ? kCodecInfoCompressionSpeed : kCodecInfoDecompressionSpeed))};
    };
    Component best = nullptr;
    int64_t bestScore = 0;
    for (Component c : all) {
        CodecInfo info{};
        // A codec whose information cannot be read drops out of the contest but does not end it.
        // If that happens to all of them, the first registered one is returned below.
        if (InfoOf(c, &info) != kErrNone) continue;
        const int64_t s = score(info);
        // The null test lets the first candidate in whatever its score; speed scores are never
        // above 0, so comparing with the initial bestScore alone would turn them all away. The
        // strict comparison leaves a tie with the earlier codec.
        if (best == nullptr || s > bestScore) {
            best = c;
            bestScore = s;
        }
    }
    return best != nullptr ? best : all.front();
}

// The component a codec argument stands for, of that kind.
Component Resolve(OSType kind, CodecType cType, CodecComponent codec) {
    // A choice is settled among the codecs of the kind. A given component is returned only if its
    // own description matches, so a decompressor passed where a compressor is needed gives null.
    if (IsChoice(codec)) return Choose(kind, cType, codec);
    ComponentDescription d{};
    if (GetComponentInfo(codec, &d, nullptr, nullptr, nullptr) != kErrNone) return nullptr;
    // A cType of 0 accepts any subtype here, but the kind still has to match.
    if (d.componentType != kind || (cType != 0 && d.componentSubType != cType)) return nullptr;
    return codec;
}

// On success the caller owns *ci and has to close it. Null from Resolve covers both a type with no
// codec and a component of the wrong kind or type.
VYStatus OpenCodec(OSType kind, CodecType cType, CodecComponent codec, ComponentInstance* ci) {
    Component c = Resolve(kind, cType, codec);
    if (c == nullptr) return kErrNoCodec;
    return OpenAComponent(c, ci);
}

}  // namespace

VYStatus FindCodec(CodecType cType, CodecComponent specCodec, CompressorComponent* compressor,
                DecompressorComponent* decompressor) {
    // Cleared before the search, so that every failure below leaves null in the outputs.
    if (compressor != nullptr) *compressor = nullptr;
    if (decompressor != nullptr) *decompressor = nullptr;
    Component co = nullptr, de = nullptr;
    if (IsChoice(specCodec)) {
        co = Choose(kImageCompressorComponentType, cType, specCodec);
        de = Choose(kImageDecompressorComponentType, cType, specCodec);
    } else {
        ComponentDescription d{};
        // The subtype has to equal cType exactly; unlike in Resolve, a cType of 0 is no wildcard
        // for a given component.
        if (GetComponentInfo(specCodec, &d, nullptr, nullptr, nullptr) != kErrNone ||
            d.componentSubType != cType)
            return kErrNoCodec;
        // The given component fills its own side, and the other side is looked up by type. That
        // side may stay null, and the call still succeeds.
        if (d.componentType == kImageCompressorComponentType) {
            co = specCodec;
            de = Choose(kImageDecompressorComponentType, cType, AnyCodec());
        } else if (d.componentType == kImageDecompressorComponentType) {
            de = specCodec;
            co = Choose(kImageCompressorComponentType, cType, AnyCodec());
        } else {
            return kErrNoCodec;
        }
    }
    // One kind is enough for success, so a caller that needs a particular kind has to test its
    // output for null as well, as OpenCompressor does.
    if (co == nullptr && de == nullptr) return kErrNoCodec;
    if (compressor != nullptr) *compressor = co;
    if (decompressor != nullptr) *decompressor = de;
    return kErrNone;
}

VYStatus GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent codec) {
    if (info == nullptr) return kErrParam;
    Component c = nullptr;
    if (IsChoice(codec)) {
        // Every choice, not only AnyCodec(), looks among the decompressors first and turns to the
        // compressors when the type has no decompressor.
        c = Choose(kImageDecompressorComponentType, cType, codec);
        if (c == nullptr) c = Choose(kImageCompressorComponentType, cType, codec);
    } else {
        ComponentDescription d{};
        // A given component is accepted for being an image codec of either kind; cType is not
        // compared with its subtype.
        if (GetComponentInfo(codec, &d, nullptr, nullptr, nullptr) == kErrNone &&
            (d.componentType == kImageDecompressorComponentType ||
             d.componentType == kImageCompressorComponentType))
            c = codec;
    }
    if (c == nullptr) return kErrNoCodec;
    return InfoOf(c, info);
}

VYStatus GetCodecNameList(CodecNameSpecListPtr* list, int16_t showAll) {
    if (list == nullptr) return kErrParam;
    *list = nullptr;
    std::vector<Component> codecs;
    // Runs parallel to codecs: types[i] is the type of codecs[i], so the two must grow together.
    std::vector<CodecType> types;
    auto gather = [&](OSType kind) {
        // A type is listed once, by the first codec met that has it. Later codecs of the same type
        // are passed over, even those of the other kind.
        for (Component c : CodecsOf(kind, 0)) {
            ComponentDescription d{};
            if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
            bool seen = false;
            for (CodecType t : types)
                seen = seen || t == d.componentSubType;
            if (seen) continue;
            types.push_back(d.componentSubType);
            codecs.push_back(c);
        }
    };
    // Decompressors go first, so with showAll a type that has both kinds is represented by its
    // decompressor.
    if (showAll) gather(kImageDecompressorComponentType);
    gather(kImageCompressorComponentType);
    // The list counts its entries in 16 signed bits, so more than 32767 would overflow the count.
    if (codecs.size() > 32767) return kErrParam;
    auto* out = new (std::nothrow) CodecNameSpecList{};
    if (out == nullptr) return kErrMemFull;
    // At least one element is allocated, so an empty list still carries a real array. The trailing
    // parentheses zero the entries, which leaves an empty typeName where the codec's information
    // cannot be read.
    out->list = new (std::nothrow) CodecNameSpec[std::max<size_t>(codecs.size(), 1)]();
    if (out->list == nullptr) {
        delete out;
        return kErrMemFull;
    }
    for (size_t i = 0; i < codecs.size(); ++i) {
        CodecNameSpec& e = out->list[out->count];
        e.codec = codecs[i];
        e.cType = types[i];
        CodecInfo info{};
        if (InfoOf(codecs[i], &info) == kErrNone) {
            // The type name is a Pascal string, cut to 31 characters: a stored length of 40
            // becomes 31, and 31 bytes are copied after the length byte.
            const size_t length = std::min<size_t>(info.bytes[kCodecInfoTypeName], 31);
            e.typeName[0] = static_cast<unsigned char>(length);
            std::memcpy(e.typeName + 1, info.bytes + kCodecInfoTypeName + 1, length);
        }
        e.name = NewHandle(0);
        if (e.name == nullptr || GetComponentInfo(codecs[i], nullptr, e.name, nullptr, nullptr) != kErrNone) {
            DisposeCodecNameList(out);
            return kErrMemFull;
        }
        ++out->count;
    }
    *list = out;
    return kErrNone;
}

VYStatus DisposeCodecNameList(CodecNameSpecListPtr list) {
    if (list == nullptr) return kErrNone;
    // The names go first, since their handles are reached only through the array deleted next.
    for (int16_t i = 0; i < list->count; ++i)
        DisposeHandle(list->list[i].name);
    delete[] list->list;
    delete list;
    return kErrNone;
}

VYStatus GetMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                            CodecType cType, CompressorComponent codec, int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenCodec(kImageCompressorComponentType, cType, codec, &ci)) return err;
    VYStatus err = ImageCodecGetMaxCompressionSize(ci, src, srcRect, colorDepth, quality, size);
    CloseComponent(ci);
    // A size the caller would allocate: never a negative one.
    if (err == kErrNone && *size < 0) err = kErrCodecBadData;
    // The codec may have written to *size before it failed, so the value is cleared again.
    if (err != kErrNone) *size = 0;
    return err;
}

VYStatus GetMaxCompressionSizeWithSources(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                                       CodecType cType, CompressorComponent codec, CDSequenceDataSourcePtr sources,
                                       int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenCodec(kImageCompressorComponentType, cType, codec, &ci)) return err;
    // The codec is asked whether it knows the newer call, and the older one is used otherwise; in
    // that case the sources play no part in the answer.
    VYStatus err = CallComponentCanDo(ci, kImageCodecGetMaxCompressionSizeWithSourcesSelect) != 0
                    ? ImageCodecGetMaxCompressionSizeWithSources(ci, src, srcRect, colorDepth, quality, sources, size)
                    : ImageCodecGetMaxCompressionSize(ci, src, srcRect, colorDepth, quality, size);
    CloseComponent(ci);
    if (err == kErrNone && *size < 0) err = kErrCodecBadData;
    if (err != kErrNone) *size = 0;
    return err;
}

VYStatus GetCompressionTime(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecType cType,
                         CompressorComponent codec, CodecQ* spatialQuality, CodecQ* temporalQuality,
                         uint32_t* compressTime) {
    // No output is cleared here: when no compressor can be opened, the caller's qualities and time
    // stay as they were.
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenCodec(kImageCompressorComponentType, cType, codec, &ci)) return err;
    const VYStatus err = ImageCodecGetCompressionTime(ci, src, srcRect, colorDepth, spatialQuality,
                                                   temporalQuality, compressTime);
    CloseComponent(ci);
    return err;
}

VYStatus GetCompressedImageSize(ImageDescriptionHandle desc, Ptr data, int32_t bufferSize,
                             ICMDataProcRecord* dataProc, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    *dataSize = 0;
    // As for a frame: no bytes, and no procedure to bring them, is nothing a codec can read.
    if (bufferSize <= 0 && (dataProc == nullptr || dataProc->dataProc == nullptr)) return kErrParam;
    ImageDescriptionFields fields{};
    // Reading the fields comes before opening a codec, because the codec type to open for is taken
    // from them.
    if (VYStatus err = GetImageDescriptionFields(desc, &fields)) return err;
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenCodec(kImageDecompressorComponentType, fields.cType, AnyCodec(), &ci)) return err;
    const VYStatus err = ImageCodecGetCompressedImageSize(ci, desc, data, bufferSize, dataProc, dataSize);
    CloseComponent(ci);
    return err;
}

VYStatus ICMGetIntermediatePixelFormat(ImageDescriptionHandle sourceDescription, CompressorComponent, CodecType cType,
                                       int32_t, int32_t, OSType* pixelFormat, CodecQ* accuracy, uint32_t* flags) {
    // Cleared ahead of the argument checks, so a failing call also leaves no flag set.
    if (flags != nullptr) *flags = 0;
    if (sourceDescription == nullptr || pixelFormat == nullptr || accuracy == nullptr) return kErrParam;
    if (VYStatus err = ImageDescriptionValidate(sourceDescription)) return err;
    const OSType source = LoadBE32(reinterpret_cast<const uint8_t*>(*sourceDescription) + kIDCodecType);
    constexpr OSType kYCbCrFormats[] = {0x79757673 /* yuvs */, 0x32767579 /* 2vuy */, 0x79343230 /* y420 */};
    for (OSType f : kYCbCrFormats) {
        // Source and target have to be the same listed format: 2vuy going to 2vuy sets the format
        // and the flag, while 2vuy going to yuvs changes neither and the caller's choice stands.
        if (source == f && cType == f) {
            *pixelFormat = f;
            if (flags != nullptr) *flags = kVYIntermediateExactRoad;
        }
    }
    return kErrNone;
}
