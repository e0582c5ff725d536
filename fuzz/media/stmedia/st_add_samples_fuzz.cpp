// Samples reach a media from callers that may pass anything: references with offsets near the
// top of 64 bits, runs of many samples in few bytes, durations of zero, flags of every kind,
// host tables with display offsets, shadow syncs for samples that do not exist, grouts by any
// amount. Whatever is accepted must leave a table that every query reads inside its tables,
// that the writer can write and that the reader reads back; nothing may loop or leak.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// Turns the input into a run of up to 24 calls that add to or change one handler's sample table,
// with the arguments drawn from a single Bytes cursor. The variable next outlives the operations,
// so a reference in one call can start where the last one of an earlier call ended. Statuses of
// the adding calls are ignored: a refusal is a valid outcome, and what counts is the state it
// leaves. Query then walks that state, the table is written to a handle, and a second handler on
// the same movie reads it back and is queried in the same way.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return pos_ < size_; }
    // Past the end this gives 0 instead of failing, so an operation that starts on the last byte
    // still completes with zeros.
    uint32_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t U16() { return U8() | U8() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    // Offsets: mostly small and often adjacent, sometimes near 4 GiB or the top of 63 bits.
    int64_t Offset(int64_t* next) {
        // Five of the eight values fall to the default and return *next, which the caller moves on
        // after use. Case 1 stays within 65535 below 4 GiB: a U16 of 16 gives 0xFFFFFFF0, so a run
        // of more than 16 bytes crosses the 32-bit limit. Case 2 fills 64 bits and can come out
        // negative.
        switch (U8() % 8) {
            case 0:
                return static_cast<int64_t>(U32());
            case 1:
                return (int64_t{1} << 32) - static_cast<int64_t>(U16());
            case 2:
                return static_cast<int64_t>((uint64_t{U32()} << 32) | U32());
            default:
                return *next;
        }
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Adds a new track and media to the movie on every call, so a second handler doesn't share the
// first one's media. The caller closes the instance; the track and media stay with the movie. Null
// means the component did not open.
ComponentInstance NewHandler(Movie movie) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, kBaseMediaHandlerSubType, 600, nullptr, 0);
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &ci)) return nullptr;
    Handle ref = NewHandle(4);
    std::memcpy(*ref, "file", 4);
    MediaHandlerInit(ci, media, ref, FourCC("fRef"));
    DisposeHandle(ref);
    MediaMediaTimeScaleChanged(ci, 600);
    return ci;
}

Handle NewDescription(uint32_t format, uint16_t dataRef) {
    // A bare 16-byte description, big-endian: its size in bytes 0-3, the format in 4-7 and the
    // data-reference index in 14-15. Just the low byte of the index is stored, which is enough for
    // the values 0 to 2 used here.
    Handle h = NewHandleClear(16);
    (*h)[3] = 16;
    for (int i = 0; i < 4; ++i)
        (*h)[4 + i] = static_cast<char>(format >> (24 - 8 * i));
    (*h)[15] = static_cast<char>(dataRef);
    return h;
}

// The answers are thrown away, since the point is the memory the queries touch on the way. Both
// counts start at 0, so the loops don't run if the counts can't be had, and the limit of 512 keeps
// one input from taking too long when a few bytes describe a great many samples.
void Query(ComponentInstance ci) {
    UInt32 samples = 0, chunks = 0;
    MediaSTGetSampleCount(ci, &samples);
    MediaSTGetNumChunks(ci, &chunks);
    for (UInt32 s = 1; s <= samples && s <= 512; ++s) {
        STSampleTimeInfo info{};
        MediaSTSampleNumToDecodeTime(ci, s, &info);
        SInt64 shown = 0, shownFor = 0, size = 0;
        MediaSTSampleNumToDisplayTime(ci, s, &info, &shown, &shownFor);
        MediaSTGetSizeOfSamples64(ci, s, 1, &size);
        STChunkInfo chunk{};
        MediaSTSampleNumToChunkInfo(ci, s, &chunk);
        UInt32 flags = 0;
        MediaSTGetSampleFlags(ci, s, 0xFFFFFFFF, &flags);
        SInt32 sync = 0;
        MediaGetShadowSync(ci, static_cast<SInt32>(s), &sync);
    }
    for (UInt32 c = 1; c <= chunks && c <= 512; ++c) {
        UInt32 size = 0;
        SInt64 offset = 0;
        MediaSTGetChunkOffset64Size(ci, c, &size, &offset);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    Bytes b(data, size);
    Movie movie = NewMovie(0);
    ComponentInstance ci = NewHandler(movie);
    if (!ci) {
        DisposeMovie(movie);
        return 0;
    }
    // NewHandler passes one data reference, so the indexes 0 and 2 try descriptions that don't
    // match it.
    Handle descriptions[3] = {NewDescription(FourCC("fz01"), 1), NewDescription(FourCC("fz02"), 0),
                              NewDescription(FourCC("fz03"), 2)};
    int64_t next = 0;
    for (int op = 0; op < 24 && b.More(); ++op) {
        Handle d = descriptions[b.U8() % 3];
        const SInt16 flags = static_cast<SInt16>(b.U16());
        // Two of the six values lead to sample references, which makes them twice as likely as the
        // other operations.
        switch (b.U8() % 6) {
            case 0:
            case 1: {
                std::vector<uint8_t> packed;
                const uint32_t n = 1 + b.U8() % 6;
                packed.resize(n * kSTSampleReference64Size);
                for (uint32_t i = 0; i < n; ++i) {
                    // The third value runs from -8 to 65527, so zero and negative ones are offered
                    // too, and the fourth from 0 to 39. A braced list is evaluated left to right,
                    // which fixes the order in which the fields take their bytes.
                    STSampleReference r{b.Offset(&next), b.U32() % 5000000, static_cast<int32_t>(b.U16()) - 8,
                                        b.U8() % 40, static_cast<uint16_t>(b.U8() % 2)};
                    next = r.dataOffset + r.dataSize;
                    STStoreSampleReference64(packed.data(), i, r);
                }
                TimeValue time = 0, duration = 0;
                SInt32 used = 0;
                // With n = 3, first is 0, 1 or 2 and the argument after it is 2, the highest index
                // in packed.
                const SInt32 first = static_cast<SInt32>(b.U8() % n);
                MediaSTAddSampleReferencesS64(ci, d, flags, (flags & 1) ? &time : nullptr, &duration, first,
                                              static_cast<SInt32>(n) - 1, packed.data(), &used);
                break;
            }
            case 2: {
                VYMutableSampleTableRef table = nullptr;
                // A failure leaves the switch before there is a table to release.
                if (VYSampleTableCreateMutable(nullptr, 600, &table)) break;
                const uint32_t n = 1 + b.U8() % 6;
                for (uint32_t i = 0; i < n; ++i) {
                    const int64_t offset = b.Offset(&next);
                    const uint32_t bytes = b.U16() + 1;
                    next = offset + bytes;
                    VYSampleTableAddEntry(table, offset, bytes, static_cast<int64_t>(b.U8()),
                                          static_cast<int64_t>(b.U8()) - 128, b.U8() % 16, b.U32());
                }
                // The status of VYSampleTableAddEntry is not looked at, so the table is asked for
                // its count instead of trusting n.
                const SInt64 entries = VYSampleTableGetNumberOfEntries(table);
                UInt8 ok = 0;
                MediaSTPreflightAddSampleTable(ci, 1, entries, table, &ok);
                // The add goes ahead whatever the preflight put in ok. Its start is 1 or 2 while
                // entries stays the same, so it may ask for a different range than the preflight
                // did.
                SInt64 time = static_cast<SInt64>(b.U16()), duration = 0, used = 0;
                MediaSTAddSampleTable(ci, d, flags, (flags & 1) ? &time : nullptr, &duration, 1 + b.U8() % 2,
                                      entries, table, &used);
                VYSampleTableRelease(table);
                break;
            }
            case 3:
                // Both numbers run from -2 to 65533, which covers negatives, zero and samples that
                // don't exist.
                MediaSetShadowSync(ci, static_cast<SInt32>(b.U16()) - 2, static_cast<SInt32>(b.U16()) - 2);
                break;
            case 4: {
                // From -30000 to 35535, so both directions are tried; without flag bit 2 the
                // handler gets a null amount instead.
                const SInt64 amount = static_cast<SInt64>(b.U16()) - 30000;
                UInt8 changed = 0;
                MediaSTGrout(ci, (flags & 2) ? &amount : nullptr, &changed);
                MediaSTSeal(ci, flags & 4, &changed);
                break;
            }
            default: {
                SInt32 index = 0;
                SInt16 ref = 0;
                MediaSTAddSampleDescription(ci, d, &index, &ref);
                break;
            }
        }
    }
    Query(ci);

    // Written and read back into a second handler.
    Handle out = NewHandle(0);
    {
        // The inner block ends the sink and the writer before the handle they write to is
        // disposed.
        HandleAtomSink sink(out);
        AtomWriter w{&sink};
        if (MediaSTPutSampleTableAtom(ci, &w, nullptr) == kErrNone) {
            // A copy of exactly the written length, so that AddressSanitizer can notice a read
            // past its end.
            std::vector<uint8_t> bytes(*out, *out + GetHandleSize(out));
            ComponentInstance again = NewHandler(movie);
            if (again) {
                MemoryAtomSource source(bytes.data(), bytes.size());
                AtomReader reader(source, 0, bytes.size());
                reader.position = 0;
                if (MediaSTGetSampleTableAtom(again, &reader) == kErrNone) Query(again);
                CloseComponent(again);
            }
        }
    }
    DisposeHandle(out);
    for (Handle h : descriptions)
        DisposeHandle(h);
    // The handler is closed while the movie that holds its media still exists.
    CloseComponent(ci);
    DisposeMovie(movie);
    return 0;
}
