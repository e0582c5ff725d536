// The two lasting forms of the standard image compression component's settings: the settings atom
// container (a persisted format: one 'vide' atom, ID 1, with one big-endian child per setting and a
// 'vers' atom; containers without 'vers' may hold their numbers in the opposite byte order) and the
// settings text (localised lines, then the codec's own text).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/numbers/number_format.h"
#include "compression/image/std_image_internal.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/imagecodec_glue.h"

namespace stdimage {

namespace {

// Converts the settings to and from an atom container, and renders them as readable text. The
// three entry points read and store items through SCGetInfo and SCSetInfo on the component's own
// instance, not through the fields of the record. Writing packs each item into a byte buffer and
// hangs it under one root atom. Reading copies the fixed-size atoms into buffers, settles their
// byte order, and then decodes and stores item by item. The text path opens resource files for its
// templates, so it must close them and restore the current file on every outcome.
constexpr OSType kRootType = FourCC("vide");
constexpr OSType kVersionType = FourCC("vers");

// Stored sizes of the atoms.
constexpr int32_t kStoredSpatial = 14;
constexpr int32_t kStoredTemporal = 12;
// Four 32-bit fields: data rate, frame duration, then the minimum spatial and temporal qualities
// at offsets 8 and 12, which IsReversed reads.
constexpr int32_t kStoredDataRate = 16;
// A 32-bit count, then two pairs of a 32-bit rate and a single-precision duration: 4 + 2 * 8 = 20.
constexpr int32_t kStoredLimits = 20;
// The 8-byte header plus one 8-byte entry, so a stored table with no entries is not accepted on
// reading.
constexpr int32_t kMinStoredColorTable = 16;

uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}
uint16_t Swap16(uint16_t v) {
    return __builtin_bswap16(v);
}
// Reverses the four bytes in place whatever the host's own order: 01 02 03 04 becomes 04 03 02 01.
void Reverse32At(uint8_t* p) {
    StoreBE32(p, Swap32(LoadBE32(p)));
}
void Reverse16At(uint8_t* p) {
    StoreBE16(p, Swap16(LoadBE16(p)));
}

// The bits travel through an integer and memcpy, so p needs no alignment and no pointer is cast to
// float.
float LoadBEFloat(const uint8_t* p) {
    const uint32_t bits = LoadBE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
void StoreBEFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    StoreBE32(p, bits);
}

// The nearest whole number, saturating, and 0 for what is not a number. A limit's size and its stored
// rate convert through the limit's single-precision duration (2.6 s is a little under 2.6): each
// conversion is worked in double precision and rounded to nearest, so a limit written and read back
// is the limit again, where truncation lost a byte on each pass (249,600 bytes over 2.6 s came back
// as 249,599, then 249,598).
template <class T>
T SaturateNearest(double v) {
    // Has to come first: a NaN fails both comparisons below and would reach llround, whose result
    // for it is unspecified.
    if (std::isnan(v)) return 0;
    // The limits are tested before the conversion because casting an out-of-range value to T would
    // not keep its size. What passes both tests fits llround.
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(std::llround(v));
}

// Each child gets ID 1, the ID the reader's find looks for.
VYStatus Insert(VYAtomContainer c, VYAtom root, OSType type, int32_t size, const void* data) {
    return VYInsertChild(c, root, type, 1, 0, size, data, nullptr);
}

// The colour table's stored form: seed, flags, size, then {value, red, green, blue} per entry.
std::vector<uint8_t> StoredColorTable(CTabHandle table) {
    // An empty result stands for "no usable table"; the caller then writes a zero-length atom.
    std::vector<uint8_t> out;
    if (!table || !*table) return out;
    const Size handleSize = GetHandleSize(reinterpret_cast<Handle>(table));
    const ColorTable* t = *table;
    // ctSize is the index of the last entry, so a table with ctSize 255 has 256 entries.
    const int count = t->ctSize + 1;
    const Size needed = static_cast<Size>(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * (count > 0 ? count : 0));
    // The handle must be long enough for the count it claims, or the loop below would read past
    // its end.
    if (count < 0 || count > 256 || handleSize < needed) return out;
    out.resize(8 + 8 * static_cast<size_t>(count));
    StoreBES32(out.data(), t->ctSeed);
    StoreBE16(out.data() + 4, t->ctFlags);
    StoreBES16(out.data() + 6, t->ctSize);
    for (int i = 0; i < count; ++i) {
        uint8_t* e = out.data() + 8 + 8 * i;
        StoreBES16(e, t->ctTable[i].value);
        StoreBE16(e + 2, t->ctTable[i].rgb.red);
        StoreBE16(e + 4, t->ctTable[i].rgb.green);
        StoreBE16(e + 6, t->ctTable[i].rgb.blue);
    }
    return out;
}

// A colour table from its stored form; null when the count and the bytes disagree.
CTabHandle ColorTableFromStored(const uint8_t* p, int32_t size, VYStatus* err) {
    *err = kErrNone;
    // From here on a malformed table gives null with *err still kErrNone, so the caller treats it
    // as no table. A failed allocation is the one case that sets *err.
    if (size < kMinStoredColorTable) return nullptr;
    const int16_t ctSize = LoadBES16(p + 6);
    if (ctSize < 0 || ctSize > 255) return nullptr;
    const int count = ctSize + 1;
    // Bytes beyond the last entry are tolerated. For 24 bytes, (24 - 8) / 8 = 2, so a ctSize of 0
    // or 1 passes and 2 is refused.
    if (count > (size - 8) / 8) return nullptr;
    Handle h = NewHandleClear(static_cast<Size>(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * count));
    if (!h) {
        *err = MemErrorOr(kErrMemFull);
        return nullptr;
    }
    auto* t = reinterpret_cast<ColorTable*>(*h);
    t->ctSeed = LoadBES32(p);
    t->ctFlags = LoadBE16(p + 4);
    t->ctSize = ctSize;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = p + 8 + 8 * i;
        t->ctTable[i].value = LoadBES16(e);
        t->ctTable[i].rgb = RGBColor{LoadBE16(e + 2), LoadBE16(e + 4), LoadBE16(e + 6)};
    }
    return reinterpret_cast<CTabHandle>(h);
}

// The atom's data when it is exactly `size` bytes; kErrParam when it has another size.
VYStatus CopyExact(VYAtomContainer c, VYAtom atom, int32_t size, void* out) {
    // The size is checked before the copy, so a fixed buffer of the caller's is not overrun or
    // left partly filled by an atom of another length.
    int32_t actual = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(c, atom, &actual, &data)) return err;
    if (actual != size) return kErrParam;
    return VYCopyAtomDataToPtr(c, atom, false, size, out, nullptr);
}

// kNone means the value gives no evidence and the next test is asked.
enum class Decision { kNone, kAsIs, kReversed };

// Relies on quality values fitting in the low 16 bits. 512 is 0x00000200 and reads as it is;
// stored the other way round it reads as 0x00020000, whose high half is not zero. Zero looks the
// same in both orders and decides nothing.
Decision ByQuality(uint32_t quality) {
    if (quality == 0) return Decision::kNone;
    return (quality >> 16) ? Decision::kReversed : Decision::kAsIs;
}

bool HasDecompressor(CodecType type) {
    DecompressorComponent d = nullptr;
    // Both the status and the component are checked, so a successful search that found no
    // decompressor counts as none.
    return FindCodec(type, AnyCodec(), nullptr, &d) == kErrNone && d != nullptr;
}

// Whether a container without 'vers' holds its numbers in the opposite byte order: the tests in
// order, the first that decides wins.
bool IsReversed(const uint8_t* spatial, const uint8_t* temporal, const uint8_t* rate) {
    // A null pointer means that the container lacks the item, and its tests are skipped.
    if (spatial) {
        if (Decision d = ByQuality(LoadBE32(spatial + 10)); d != Decision::kNone) return d == Decision::kReversed;
        const CodecType type = LoadBE32(spatial);
        if (type != 0) {
            // The type as read is tried before its reversed form, so a type that has a
            // decompressor both ways counts as not reversed. When neither has one, the depth is
            // tried.
            if (HasDecompressor(type)) return false;
            if (HasDecompressor(Swap32(type))) return true;
        }
        const uint16_t depth = LoadBE16(spatial + 8);
        // A depth of 24 reads as 0x0018 and settles the matter. Reversed it reads as 0x1800, which
        // proves nothing here and leaves the decision to the temporal and rate items.
        if (depth != 0 && (depth >> 8) == 0) return false;
    }
    if (temporal) {
        if (Decision d = ByQuality(LoadBE32(temporal)); d != Decision::kNone) return d == Decision::kReversed;
    }
    if (!rate) return false;
    if (Decision d = ByQuality(LoadBE32(rate + 8)); d != Decision::kNone) return d == Decision::kReversed;
    if (Decision d = ByQuality(LoadBE32(rate + 12)); d != Decision::kNone) return d == Decision::kReversed;
    // Without any evidence the numbers are taken as big-endian.
    return false;
}

}  // namespace

// ---- The settings container ----

VYStatus StdCGetSettingsAsAtomContainer(StdCGlobals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    // The container belongs to c until release() at the end, so an early return hands nothing out
    // and *settings stays null.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    VYAtom root = 0;
    if (VYStatus err = VYInsertChild(c.get(), kParentAtomIsContainer, kRootType, 1, 0, 0, nullptr, &root)) return err;
    // Has to run before the first SCGetInfo, so that the items gathered below include the
    // defaults. Its status is not looked at.
    ChooseContainerDefaults(g);
    // Each insertion moves nothing before it: the root stays where it is.
    bool haveCodec = false;
    SCSpatialSettings spatial{};
    // An item that SCGetInfo cannot supply is left out of the container and is not an error. Most
    // items below follow the same rule.
    if (SCGetInfo(g->self, kSCSpatialSettingsType, &spatial) == kErrNone) {
        haveCodec = spatial.codec != nullptr;
        uint8_t b[kStoredSpatial];
        StoreBE32(b, spatial.codecType);
        // The codec's slot is written as 0, since a component reference has no meaning in another
        // process. The reader finds the codec again by type and manufacturer.
        StoreBE32(b + 4, 0);
        // The depth takes two bytes, so the quality starts at offset 10 and the item ends at 14
        // with no padding.
        StoreBES16(b + 8, spatial.depth);
        StoreBE32(b + 10, spatial.spatialQuality);
        if (VYStatus err = Insert(c.get(), root, kSCSpatialSettingsType, sizeof b, b)) return err;
    }
    SCTemporalSettings temporal{};
    if (SCGetInfo(g->self, kSCTemporalSettingsType, &temporal) == kErrNone) {
        uint8_t b[kStoredTemporal];
        StoreBE32(b, temporal.temporalQuality);
        StoreBES32(b + 4, temporal.frameRate);
        StoreBES32(b + 8, temporal.keyFrameRate);
        if (VYStatus err = Insert(c.get(), root, kSCTemporalSettingsType, sizeof b, b)) return err;
    }
    SCDataRateSettings rate{};
    if (SCGetInfo(g->self, kSCDataRateSettingsType, &rate) == kErrNone) {
        uint8_t b[kStoredDataRate];
        StoreBES32(b, rate.dataRate);
        StoreBES32(b + 4, rate.frameDuration);
        StoreBE32(b + 8, rate.minSpatialQuality);
        StoreBE32(b + 12, rate.minTemporalQuality);
        if (VYStatus err = Insert(c.get(), root, kSCDataRateSettingsType, sizeof b, b)) return err;
    }
    // The one-byte and two-byte items go as they are; the 32-bit ones big-endian.
    auto insertBytes = [&](OSType type, int32_t size) -> VYStatus {
        // The buffer limits this helper to items of at most four bytes.
        uint8_t b[4] = {};
        if (SCGetInfo(g->self, type, b) != kErrNone) return kErrNone;
        // SCGetInfo fills b in the host's byte order; the four bytes are picked up as a number and
        // written back big-endian.
        if (size == 4) StoreBE32(b, [&] { uint32_t v; std::memcpy(&v, b, 4); return v; }());
        return Insert(c.get(), root, type, size, b);
    };
    if (VYStatus err = insertBytes(kSCMultiPassSourceOptimisationType, 1)) return err;
    if (VYStatus err = insertBytes(kSCMaxFrameRateType, 4)) return err;
    if (VYStatus err = insertBytes(kSCPartialSyncIntervalType, 4)) return err;
    if (VYStatus err = insertBytes(kSCFrameReorderingType, 1)) return err;
    if (VYStatus err = insertBytes(kSCMultiPassEncodingType, 2)) return err;
    SCDataRateLimits limits{};
    if (SCGetInfo(g->self, kSCDataRateLimitsType, &limits) == kErrNone) {
        uint8_t b[kStoredLimits] = {};
        // Guards the two-entry array: the count is held to 2 for the conversion, while the count
        // stored below is the item's own. The reader applies the same bound.
        const uint32_t count = std::min<uint32_t>(limits.count, 2);
        StoreBE32(b, limits.count);
        for (uint32_t i = 0; i < 2; ++i) {
            const SCDataRateLimit& e = limits.entries[i];
            // An entry in use is stored as bytes per second, not as a size: 100,000 bytes over 0.5
            // s is stored as 200,000. An entry past the count keeps its raw size, and a duration
            // of 0 gives 0, which avoids the division.
            int32_t value = static_cast<int32_t>(e.dataSize);
            if (i < count)
                value = e.duration > 0 ? SaturateNearest<int32_t>(static_cast<double>(e.dataSize) / e.duration) : 0;
            StoreBES32(b + 4 + 8 * i, value);
            StoreBEFloat(b + 8 + 8 * i, e.duration);
        }
        if (VYStatus err = Insert(c.get(), root, kSCDataRateLimitsType, sizeof b, b)) return err;
    }
    if (VYStatus err = insertBytes(kSCStartEndFlagsType, 2)) return err;
    if (VYStatus err = insertBytes(kSCKeyFrameSimilarityType, 4)) return err;
    {
        // Unlike the items above, the codec flags are written even when SCGetInfo fails, as 0.
        int16_t flags = 0;
        SCGetInfo(g->self, kSCCodecFlagsType, &flags);
        uint8_t b[2];
        StoreBES16(b, flags);
        if (VYStatus err = Insert(c.get(), root, kSCCodecFlagsType, 2, b)) return err;
    }
    if (VYStatus err = insertBytes(kSCCodecManufacturerType, 4)) return err;
    {
        OwnedHandle table;
        SCGetInfo(g->self, kSCColorTableType, table.out());
        const std::vector<uint8_t> stored = StoredColorTable(reinterpret_cast<CTabHandle>(table.get()));
        // The empty atom is a message to the reader: it clears the colour table there, whereas a
        // container without the atom leaves the table as it was.
        if (stored.empty()) {
            Insert(c.get(), root, kSCColorTableType, 0, nullptr);  // a failure here is not reported
        } else if (VYStatus err = Insert(c.get(), root, kSCColorTableType, static_cast<int32_t>(stored.size()),
                                      stored.data())) {
            return err;
        }
    }
    // The compressor's own settings go in only when the spatial settings name a codec for them to
    // belong to.
    if (haveCodec) {
        OwnedHandle codecSettings;
        if (SCGetInfo(g->self, kSCCodecSettingsType, codecSettings.out()) == kErrNone && codecSettings.get()) {
            // The insertion is given the handle's dereferenced pointer, so the block must not move
            // while the container grows. It is unlocked before the status is tested, so that a
            // failure does not leave it locked.
            HLock(codecSettings.get());
            const VYStatus err = Insert(c.get(), root, kSCCodecSettingsType,
                                     static_cast<int32_t>(GetHandleSize(codecSettings.get())), *codecSettings.get());
            HUnlock(codecSettings.get());
            if (err) return err;
        }
    }
    // The version fills the first four bytes and the rest stay 0. The reader looks at the atom's
    // presence, not its value, to skip the byte-order tests.
    uint8_t version[8] = {};
    StoreBE32(version, kStdImageCompressionVersion);
    if (VYStatus err = Insert(c.get(), root, kVersionType, sizeof version, version)) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus StdCSetSettingsFromAtomContainer(StdCGlobals* g, VYAtomContainer c) {
    // Runs ahead of the null test, so a null container still leaves the settings with their
    // defaults and reports success.
    ChooseContainerDefaults(g);
    if (!c) return kErrNone;
    // A handle that is no container (a settings chain, say) is refused before anything is read.
    if (VYStatus err = VYValidateAtomContainer(c)) return err;
    const VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, kRootType, 1, nullptr);
    // A valid container without the root atom succeeds too, and changes nothing beyond the
    // defaults.
    if (!root) return kErrNone;
    const bool versioned = VYFindChildByID(c, root, kVersionType, 1, nullptr) != 0;
    auto find = [&](OSType type) { return VYFindChildByID(c, root, type, 1, nullptr); };

    // These buffers are not initialised; each may be read only when its item was found.
    uint8_t spatial[kStoredSpatial], temporal[kStoredTemporal], rate[kStoredDataRate], limits[kStoredLimits];
    // Zeroed because mpso, bfra and mpes are stored below even when their atoms are missing.
    uint8_t mpso = 0, bfra = 0, mpes[2] = {}, ends[2] = {};
    uint8_t mfra[4], psfr[4];
    // The code below picks entries by position (0, 1, 2, 4, 5, 8 and 9), so a new item belongs at
    // the end of the table, or those indexes must change with it.
    struct Item {
        OSType type;
        int32_t size;
        void* data;
        bool present = false;
    } items[] = {
        {kSCSpatialSettingsType, kStoredSpatial, spatial},
        {kSCTemporalSettingsType, kStoredTemporal, temporal},
        {kSCDataRateSettingsType, kStoredDataRate, rate},
        {kSCMultiPassSourceOptimisationType, 1, &mpso},
        {kSCMaxFrameRateType, 4, mfra},
        {kSCPartialSyncIntervalType, 4, psfr},
        {kSCFrameReorderingType, 1, &bfra},
        {kSCMultiPassEncodingType, 2, mpes},
        {kSCDataRateLimitsType, kStoredLimits, limits},
        {kSCStartEndFlagsType, 2, ends},
    };
    // All of these atoms are copied before any of them is stored, so a wrong size among them
    // returns before any stored value has been applied.
    for (Item& item : items) {
        const VYAtom atom = find(item.type);
        if (!atom) continue;
        if (VYStatus err = CopyExact(c, atom, item.size, item.data)) return err;
        item.present = true;
    }
    const bool haveSpatial = items[0].present, haveTemporal = items[1].present, haveRate = items[2].present;
    const bool haveLimits = items[8].present;
    if (!versioned && IsReversed(haveSpatial ? spatial : nullptr, haveTemporal ? temporal : nullptr,
                                 haveRate ? rate : nullptr)) {
        // Each field is reversed by its own width. Bytes 4 to 7, the stored codec, are left alone
        // because the value is not used.
        if (haveSpatial) {
            Reverse32At(spatial);
            Reverse16At(spatial + 8);
            Reverse32At(spatial + 10);
        }
        if (haveTemporal)
            for (int i = 0; i < 3; ++i) Reverse32At(temporal + 4 * i);
        if (haveRate)
            for (int i = 0; i < 4; ++i) Reverse32At(rate + 4 * i);
        // The count, the two rates and the two durations are all 32 bits wide. The durations are
        // reversed as bit patterns, before they are read as floats.
        if (haveLimits)
            for (int i = 0; i < 5; ++i) Reverse32At(limits + 4 * i);
    }

    if (haveSpatial) {
        // The codec starts as null and is looked up below; if nothing matches, the type, depth and
        // quality are still stored without one.
        SCSpatialSettings s{LoadBE32(spatial), nullptr, LoadBES16(spatial + 8), LoadBE32(spatial + 10)};
        const uint32_t storedCodec = LoadBE32(spatial + 4);
        OSType manufacturer = 0;
        if (const VYAtom atom = find(kSCCodecManufacturerType)) {
            uint8_t b[4];
            if (VYStatus err = CopyExact(c, atom, 4, b)) return err;
            manufacturer = LoadBE32(b);
            SCSetInfo(g->self, kSCCodecManufacturerType, &manufacturer);
        }
        CodecComponent codec = nullptr;
        // An exact match of type and manufacturer is preferred, so a container made with one
        // maker's compressor finds that compressor again when it is present.
        if (s.codecType != 0 && manufacturer != 0) codec = FirstCompressor(s.codecType, manufacturer);
        if (!codec) {
            // A stored codec names nothing in this process: only the type can be found again.
            (void)storedCodec;
            if (s.codecType != 0) {
                // The fallback takes whichever compressor FindCodec offers for the type, and
                // IsCompressorOfType confirms it before it is used.
                CompressorComponent best = nullptr;
                if (FindCodec(s.codecType, AnyCodec(), &best, nullptr) == kErrNone && best &&
                    IsCompressorOfType(best, s.codecType, nullptr))
                    codec = best;
            }
        }
        s.codec = codec;
        SCSetInfo(g->self, kSCSpatialSettingsType, &s);
    }
    if (haveTemporal) {
        SCTemporalSettings t{LoadBE32(temporal), LoadBES32(temporal + 4), LoadBES32(temporal + 8)};
        SCSetInfo(g->self, kSCTemporalSettingsType, &t);
    }
    if (haveRate) {
        SCDataRateSettings r{LoadBES32(rate), LoadBES32(rate + 4), LoadBE32(rate + 8), LoadBE32(rate + 12)};
        SCSetInfo(g->self, kSCDataRateSettingsType, &r);
    }
    // Stored whether or not its atom was found, so a container without it resets the item to 0.
    // Frame reordering and multi-pass encoding below work the same way, while the maximum frame
    // rate and partial sync interval keep their current values when absent.
    SCSetInfo(g->self, kSCMultiPassSourceOptimisationType, &mpso);
    if (items[4].present) {
        Fixed v = LoadBES32(mfra);
        SCSetInfo(g->self, kSCMaxFrameRateType, &v);
    }
    if (items[5].present) {
        int32_t v = LoadBES32(psfr);
        SCSetInfo(g->self, kSCPartialSyncIntervalType, &v);
    }
    SCSetInfo(g->self, kSCFrameReorderingType, &bfra);
    SCSetInfo(g->self, kSCMultiPassEncodingType, mpes);
    if (haveLimits) {
        SCDataRateLimits l{};
        // Bounds the count to the two entries that exist, whatever the container says.
        l.count = std::min<uint32_t>(LoadBE32(limits), 2);
        for (uint32_t i = 0; i < 2; ++i) {
            const int32_t stored = LoadBES32(limits + 4 + 8 * i);
            const float duration = LoadBEFloat(limits + 8 + 8 * i);
            l.entries[i].duration = duration;
            l.entries[i].dataSize = static_cast<uint32_t>(stored);
            // Reverses the writer's conversion: 200,000 bytes per second over 0.5 s becomes
            // 100,000 bytes again. A rate or duration that is zero, negative or not a number gives
            // 0, and entries past the count keep the stored bits.
            if (i < l.count) {
                l.entries[i].dataSize = duration > 0 && stored > 0
                                            ? SaturateNearest<uint32_t>(static_cast<double>(stored) * duration)
                                            : 0;
            }
        }
        SCSetInfo(g->self, kSCDataRateLimitsType, &l);
    }
    if (items[9].present) SCSetInfo(g->self, kSCStartEndFlagsType, ends);
    if (const VYAtom atom = find(kSCKeyFrameSimilarityType)) {
        uint8_t b[4];
        // A wrong size here, or in an atom further down, returns its error with the items above
        // already stored.
        if (VYStatus err = CopyExact(c, atom, 4, b)) return err;
        int32_t v = LoadBES32(b);
        SCSetInfo(g->self, kSCKeyFrameSimilarityType, &v);
    }
    if (const VYAtom atom = find(kSCCodecFlagsType)) {
        uint8_t b[2];
        if (VYStatus err = CopyExact(c, atom, 2, b)) return err;
        int16_t v = LoadBES16(b);
        SCSetInfo(g->self, kSCCodecFlagsType, &v);
    }
    if (const VYAtom atom = find(kSCColorTableType)) {
        int32_t size = 0;
        Ptr data = nullptr;
        VYStatus err = VYGetAtomDataPtr(c, atom, &size, &data);
        CTabHandle table = nullptr;
        if (err == kErrNone && data && size > 0) {
            // ColorTableFromStored allocates a handle while it still reads through data, so the
            // container has to stay where it is until the table is built.
            VYLockContainer(c);
            table = ColorTableFromStored(reinterpret_cast<const uint8_t*>(data), size, &err);
            VYUnlockContainer(c);
            if (err) return err;
        }
        Handle h = reinterpret_cast<Handle>(table);
        // Null tells the settings to drop their table. An empty atom and a malformed one both end
        // here.
        SCSetInfo(g->self, kSCColorTableType, table ? &h : nullptr);
        // The new table is still this function's after the store, so it is released here.
        DisposeHandle(h);
    }
    if (const VYAtom atom = find(kSCCodecSettingsType)) {
        // An empty handle for the copy to fill, since the codec's settings have no fixed length to
        // check.
        OwnedHandle settings(NewHandle(0));
        if (!settings.get()) return MemErrorOr(kErrMemFull);
        if (VYStatus err = VYCopyAtomDataToHandle(c, atom, settings.get())) return err;
        Handle h = settings.get();
        SCSetInfo(g->self, kSCCodecSettingsType, &h);
    }
    return kErrNone;
}

// ---- The settings text ----

void stdCFixedToString(Fixed value, StringPtr text) {
    // Writes a 16.16 number with at most three decimals and no trailing zeros. 29.97 is held as
    // 1964114: whole part 29, fraction 63570. 63570 * 100 + 3277 = 6360277, which yields the
    // digits 9, 7, 0 against kOne, and the last zero is dropped. The longest result is ten
    // characters.
    uint8_t len = 0;
    if (value == 0) {
        text[0] = 1;
        text[1] = '0';
        return;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        text[++len] = '-';
        // Negating as unsigned also works for the lowest Fixed, whose magnitude of 32768 does not
        // fit the signed type.
        magnitude = 0u - magnitude;
    }
    uint32_t whole = magnitude >> 16;
    // The fraction rounded at the fourth place, in hundredths of a 16.16 unit.
    constexpr uint32_t kOne = 65536u * 100u;
    uint32_t fraction = (magnitude & 0xFFFF) * 100u + 3277u;
    // For a fraction of 0xFFFF, 6553500 + 3277 passes kOne, so the number is written as the next
    // whole one.
    if (fraction >= kOne) {  // .9995 and above carry into the whole part
        fraction -= kOne;
        ++whole;
    }
    char digits[8];
    int n = 0;
    // A whole part of 0 gives no digits, so 0.5 is written as ".5". The largest whole part is
    // 32768, which fits the buffer.
    while (whole) {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    while (n) text[++len] = static_cast<uint8_t>(digits[--n]);
    const uint8_t separator = len;
    text[++len] = '.';
    for (int i = 0; i < 3; ++i) {
        const uint64_t scaled = uint64_t{fraction} * 10u;
        text[++len] = static_cast<uint8_t>('0' + scaled / kOne);
        fraction = static_cast<uint32_t>(scaled % kOne);
    }
    while (len > separator + 1 && text[len] == '0') --len;
    if (len == separator + 1) --len;  // the separator itself
    // A value too small for three decimals, such as 1/65536, has lost all its digits by now and
    // may have kept its sign; it is written as "0".
    if (len == 0 || (len == 1 && text[1] == '-')) {
        text[0] = 1;
        text[1] = '0';
        return;
    }
    text[0] = len;
}

VYStatus substituteAndAppend(ConstStringPtr templ, ConstStringPtr value, Handle text) {
    // The line is built in a vector because the template and the value together may exceed the 255
    // characters of a length-prefixed string.
    std::vector<uint8_t> line(templ + 1, templ + 1 + templ[0]);
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        // One marker is replaced and the search stops, so a "^0" inside the inserted value is left
        // as text.
        if (line[i] == '^' && line[i + 1] == '0') {
            line.erase(line.begin() + static_cast<ptrdiff_t>(i), line.begin() + static_cast<ptrdiff_t>(i) + 2);
            line.insert(line.begin() + static_cast<ptrdiff_t>(i), value + 1, value + 1 + value[0]);
            break;
        }
    }
    // Each line ends with a carriage return, the last one included.
    line.push_back(13);
    return PtrAndHand(line.data(), text, static_cast<Size>(line.size()));
}

namespace {

// Keeps the first failure and turns later calls to Line into no-ops, so the caller adds lines
// freely and tests err once at the end.
struct TextBuilder {
    ComponentInstance self;
    Handle text;
    VYStatus err = kErrNone;
    void Line(int16_t index, ConstStringPtr value) {
        if (err) return;
        Str255 templ{};
        GetComponentIndString(self, templ, kSCSettingsTextStrings, index);
        err = substituteAndAppend(templ, value, text);
    }
};

}  // namespace

VYStatus StdCGetSettingsAsText(StdCGlobals* g, Handle* out) {
    if (!out) return kErrNone;
    *out = nullptr;
    // Opening the files below may change the current resource file, so it is remembered and put
    // back on the way out.
    const SInt16 previous = CurResFile();
    Handle text = NewHandle(0);
    VYStatus sharedErr = kErrNone;
    // Each step is tried only if the one before it succeeded; the cleanup at the end uses the same
    // two values to know what to close.
    const SInt16 shared = text ? VYStartUsingSharedResourceFile(&sharedErr) : kResFileNotOpened;
    const SInt16 own = shared != kResFileNotOpened ? OpenComponentResFile(g->self) : kResFileNotOpened;
    bool failed = !text || shared == kResFileNotOpened || own == kResFileNotOpened;
    if (!failed) {
        TextBuilder b{g->self, text};
        CodecInfo info{};
        bool haveInfo = false;
        SCSpatialSettings spatial{};
        const bool haveSpatial = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial) == kErrNone;
        if (haveSpatial) {
            CodecComponent codec = spatial.codec;
            OSType manufacturer = 0;
            // The settings may hold a type without a codec. The manufacturer then picks the
            // compressor whose information is shown, and this choice is not stored.
            if (!codec && spatial.codecType != 0 &&
                SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer) == kErrNone)
                codec = FirstCompressor(spatial.codecType, manufacturer);
            if (GetCodecInfo(&info, spatial.codecType, codec) == kErrNone) {
                haveInfo = true;
                b.Line(1, info.bytes + kCodecInfoTypeName);
            }
            if (spatial.depth != 0 && haveInfo) {
                SCCodecDepthList* list = nullptr;
                // The list is allocated by the call and has to be released with free() here.
                if (GetCodecDepthList(&list, LoadBE32(info.bytes + kCodecInfoFormatFlags), false, g->self) == kErrNone) {
                    // A codec with a single depth gets no depth line, since there is nothing to
                    // tell apart.
                    if (list->count > 1) {
                        for (int32_t i = 0; i < list->count; ++i) {
                            if (list->entries[i].depth == spatial.depth) {
                                b.Line(7, list->entries[i].name);
                                break;
                            }
                        }
                    }
                    std::free(list);
                }
            }
            const CodecQ q = spatial.spatialQuality;
            // Picks the nearest of five quality words. 512 is above 383 and not above 639, so it
            // takes string 5; anything above 895 takes string 7.
            const int16_t word = q <= 127 ? 3 : q <= 383 ? 4 : q <= 639 ? 5 : q <= 895 ? 6 : 7;
            Str255 quality{};
            GetComponentIndString(g->self, quality, kSCQualityStrings, word);
            b.Line(2, quality);
        }
        SCTemporalSettings temporal{};
        if (SCGetInfo(g->self, kSCTemporalSettingsType, &temporal) == kErrNone) {
            Str255 value{};
            if (temporal.frameRate != 0) {
                stdCFixedToString(temporal.frameRate, value);
                b.Line(3, value);
            }
            if (temporal.keyFrameRate != 0) {
                NumToString(temporal.keyFrameRate, value);
                b.Line(4, value);
            }
        }
        // Stays 0 when the preference cannot be read, which selects kilobytes for the rate and
        // leaves out the two session lines.
        uint32_t pref = 0;
        SCGetInfo(g->self, kSCPreferenceFlagsType, &pref);
        const uint32_t compressFlags = haveInfo ? CodecInfoCompressFlags(info) : 0;
        SCDataRateSettings rate{};
        if (SCGetInfo(g->self, kSCDataRateSettingsType, &rate) == kErrNone && rate.dataRate != 0 && haveInfo &&
            (compressFlags & 0x00800000)) {
            Str255 value{};
            if (pref & kSCShowDataRateAsKilobits) {
                // 128,000 bytes per second becomes 128,000 * 8 / 1024 = 1000 kilobits, with no
                // decimals.
                vyConvertDoubleToString(static_cast<double>(rate.dataRate) * 8.0 / 1024.0, value, 0);
                b.Line(6, value);
            } else {
                // Works out kilobytes as a 16.16 number: 153,600 bytes per second gives 150. The
                // shift needs 64 bits, and the clamp holds rates from 32768 kilobytes up to the
                // largest Fixed.
                const int64_t fixed = (int64_t{rate.dataRate} << 16) / 1024;
                stdCFixedToString(static_cast<Fixed>(std::clamp<int64_t>(fixed, INT32_MIN, INT32_MAX)), value);
                b.Line(5, value);
            }
        }
        uint8_t bfra = 0, mpes[2] = {};
        SCGetInfo(g->self, kSCFrameReorderingType, &bfra);
        SCGetInfo(g->self, kSCMultiPassEncodingType, mpes);
        const Str255 empty{};
        // The line needs the preference, the setting and the codec's own flag together. These two
        // templates take no value, hence the empty string.
        if ((pref & kSCCompressionSessionItems) && bfra && haveInfo && (compressFlags & 0x00080000)) b.Line(17, empty);
        if ((pref & kSCCompressionSessionItems) && mpes[0] && haveInfo && (compressFlags & 0x00100000))
            b.Line(18, empty);
        failed = b.err != kErrNone;
        if (!failed && haveSpatial && spatial.codec) {
            OwnedHandle settings;
            if (SCGetInfo(g->self, kSCCodecSettingsType, settings.out()) == kErrNone && settings.get()) {
                OwnedComponentInstance codec;
                // A separate instance is opened to describe the settings. If it cannot be opened,
                // refuses the settings or has no text, the lines built so far stand; failing to
                // append its text fails the whole call.
                if (OpenAComponent(spatial.codec, codec.out()) == kErrNone &&
                    ImageCodecSetSettings(codec.get(), settings.get()) == kErrNone) {
                    OwnedHandle codecText;
                    if (ImageCodecGetSettingsAsText(codec.get(), codecText.out()) == kErrNone && codecText.get())
                        failed = HandAndHand(codecText.get(), text) != kErrNone;
                }
            }
        }
    }
    // Runs on success and failure alike, undoing the openings in reverse order.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
    UseResFile(previous);
    // A failure is reported as a null handle with a status of kErrNone, so callers must test the
    // handle and not the status.
    if (failed) {
        DisposeHandle(text);
        return kErrNone;
    }
    *out = text;
    return kErrNone;
}

}  // namespace stdimage
