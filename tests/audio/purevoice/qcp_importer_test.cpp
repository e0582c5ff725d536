// The QCP movie importer: packets copied into 35-byte slots in media samples of up to 256
// packets, or referenced in place with the average packet size and the last unit stretched;
// the sound description it writes, validation, data references and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/qcp_files.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"

namespace {

using Packets = std::vector<pvtest::Packet>;

// Packets of given rates with recognisable data.
Packets Synthetic(std::initializer_list<std::pair<int, UInt8>> runs) {
    Packets out;
    for (auto [count, rate] : runs)
        for (int i = 0; i < count; ++i) {
            // The rate fixes the length: 35 bytes for rate 4, 17 for rate 3 and 4 for rate 1, with
            // the rate itself as the first byte.
            pvtest::Packet p(VocoderData::GetPacketLength(rate));
            p[0] = rate;
            // Each byte is the packet's index plus its position, modulo 256: byte 1 is 1 in packet
            // 0 and 2 in packet 1. Neighbouring packets of one rate therefore differ, and a copy
            // from the wrong place shows.
            for (size_t k = 1; k < p.size(); ++k)
                p[k] = static_cast<UInt8>(out.size() + k);
            out.push_back(p);
        }
    return out;
}

// The file has to exist already, since FSPathMakeRef resolves only what is on disk. Tests write
// their files first.
FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    return spec;
}

// The importer registered to import in place (as the component flag asks).
Component InPlaceImporter() {
    // A static local, so the component is registered once however many tests ask for it. It
    // differs from the ordinary registration only in its flags and manufacturer, and is opened
    // through this Component rather than by type and subtype.
    static Component c = [] {
        ComponentRegistration r = kQCPImporterRegistration;
        r.description.componentFlags = kQCPImportInPlaceFlag;
        r.description.componentManufacturer = FourCC("test");
        return RegisterComponentWithEntry(r);
    }();
    return c;
}

// Owns the movie and the data handle, while the track belongs to the movie. It is passed by
// pointer because a copy would dispose of both twice.
struct Imported {
    // Starts as an error, so an import that never ran can't be taken for a success.
    VYStatus err = 1;
    Movie movie = nullptr;
    Handle data = nullptr;  // where copies went
    Track track = nullptr;
    TimeValue added = 0;
    SInt32 flags = 0;
    ~Imported() {
        // The movie goes first, because its default data reference points at the data handle.
        DisposeMovie(movie);
        DisposeHandle(data);
    }
};

// Returns void because the ASSERT macros need it. A fatal failure only leaves this function, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void Import(Imported* r, const std::string& path, bool inPlace, SInt32 inFlags = kMovieImportCreateTrack) {
    ComponentInstance ci = nullptr;
    if (inPlace) {
        ASSERT_EQ(OpenAComponent(InPlaceImporter(), &ci), kErrNone);
    } else {
        ci = OpenDefaultComponent(kMovieImportType, kQCPImporterSubType);
    }
    ASSERT_NE(ci, nullptr);
    r->movie = NewMovie(0);
    r->data = NewHandle(0);
    Handle ref = NewHandle(sizeof(Handle));
    // A handle data reference is itself a handle, holding the address of the target handle. Here
    // it is written as 8 big-endian bytes, which fill the block exactly when pointers are 64 bits
    // wide.
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(r->data));
    ASSERT_EQ(SetMovieDefaultDataRef(r->movie, ref, kHandleDataRefType), kErrNone);
    DisposeHandle(ref);
    const FSSpec spec = SpecOf(path);
    r->err = static_cast<VYStatus>(
        MovieImportFile(ci, &spec, r->movie, nullptr, &r->track, 0, &r->added, inFlags, &r->flags));
    CloseComponent(ci);
}

// Copies out the raw bytes of the first sample description (indices start at 1), so that tests can
// read its big-endian fields by offset after the handle is gone.
std::vector<UInt8> Description(Track t) {
    Handle d = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(t), 1, d);
    std::vector<UInt8> out(reinterpret_cast<UInt8*>(*d), reinterpret_cast<UInt8*>(*d) + GetHandleSize(d));
    DisposeHandle(d);
    return out;
}

// Sizes and file offsets of the media's chunks, from its handler's sample table.
std::vector<std::pair<UInt32, UInt32>> Chunks(Track t) {
    // Chunk numbers start at 1. An error ends the list early instead of failing here, and the
    // callers' checks on totals or counts then catch what is missing.
    ComponentInstance mh = GetMediaHandler(GetTrackMedia(t));
    UInt32 n = 0;
    std::vector<std::pair<UInt32, UInt32>> out;
    if (MediaSTGetNumChunks(mh, &n) != kErrNone) return out;
    for (UInt32 c = 1; c <= n; ++c) {
        UInt32 size = 0, offset = 0;
        if (MediaSTGetChunkOffsetSize(mh, c, &size, &offset) != kErrNone) break;
        out.push_back({size, offset});
    }
    return out;
}

TEST(QcpImporter, CopiesIntoSlotsOf256Packets) {
    ScopedTempDir dir;
    const std::string path = dir.Join("p.qcp");
    // 300 packets, the second of them half rate.
    Packets packets = Synthetic({{1, 4}, {1, 3}, {298, 4}});
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(packets)));
    Imported r;
    ASSERT_NO_FATAL_FAILURE(Import(&r, path, false));
    ASSERT_EQ(r.err, kErrNone);
    EXPECT_EQ(r.flags, kMovieImportResultTrackCreated);
    ASSERT_NE(r.track, nullptr);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(r.track)), 8000);
    // 300 packets of 160 samples are 48000 samples, 6 seconds at 8000 a second. In the movie's 600
    // units a second that is the 3600 expected of r.added below.
    EXPECT_EQ(GetMediaDuration(GetTrackMedia(r.track)), 300 * 160);
    EXPECT_EQ(r.added, 300 * 160 * 600 / 8000);
    EXPECT_EQ(GetTrackDuration(r.track), r.added);
    // The two media samples (256 and 44 packets) lie back to back in the movie's memory; the
    // handler keeps them as one run of chunks over all 300 slots.
    UInt32 total = 0;
    for (const auto& [size, offset] : Chunks(r.track)) {
        // Each chunk has to start where the one before it ended, so neither gaps nor overlaps
        // pass, however the handler divides the run.
        EXPECT_EQ(offset, total);
        total += size;
    }
    EXPECT_EQ(total, 300u * 35);
    // The copies: every packet in a 35-byte slot, the half-rate one followed by 18 zeros.
    ASSERT_EQ(GetHandleSize(r.data), 300 * 35);
    const auto* d = reinterpret_cast<const UInt8*>(*r.data);
    EXPECT_EQ(0, std::memcmp(d, packets[0].data(), 35));
    // Only the 17 bytes of the half-rate packet are compared. The rest of its slot is checked as
    // padding.
    EXPECT_EQ(0, std::memcmp(d + 35, packets[1].data(), 17));
    for (int i = 17; i < 35; ++i)
        EXPECT_EQ(d[35 + i], 0) << i;
    // The last packet starts at byte 10465 and belongs to the second media sample, so this also
    // shows that the second copy was appended after the first.
    EXPECT_EQ(0, std::memcmp(d + 299 * 35, packets[299].data(), 35));
    // The description: 'Qclp' with the stored format in its 'wave' atom.
    const std::vector<UInt8> desc = Description(r.track);
    // 52 bytes of version 1 sound description, then the 48-byte 'wave' atom: its own 8-byte
    // header, 'frma' with 12, 'Qclp' with 20 and a closing atom of 8.
    ASSERT_EQ(desc.size(), 100u);
    EXPECT_EQ(LoadBE32(&desc[4]), kPVFormatQclp);
    EXPECT_EQ(LoadBE16(&desc[16]), 1);
    EXPECT_EQ(LoadBE16(&desc[24]), 1);
    EXPECT_EQ(LoadBE16(&desc[26]), 16);
    // The sample rate is 16.16 fixed point, hence the shift.
    EXPECT_EQ(LoadBE32(&desc[32]), 8000u << 16);
    // The four version 1 fields: samples per packet, bytes per packet, bytes per frame and bytes
    // per sample.
    EXPECT_EQ(LoadBE32(&desc[36]), 160u);
    EXPECT_EQ(LoadBE32(&desc[40]), 35u);
    EXPECT_EQ(LoadBE32(&desc[44]), 35u);
    EXPECT_EQ(LoadBE32(&desc[48]), 2u);
    EXPECT_EQ(LoadBE32(&desc[52]), 48u);
    EXPECT_EQ(LoadBE32(&desc[56]), FourCC("wave"));
    EXPECT_EQ(LoadBE32(&desc[64]), FourCC("frma"));
    EXPECT_EQ(LoadBE32(&desc[68]), kPVFormatQclp);
    EXPECT_EQ(LoadBE32(&desc[76]), kPVFormatQclp);
    // The 'Qclp' atom carries an options record: its size, 12, then the stored format and the
    // flags. The stored format may differ from the format of the description, as it does here.
    EXPECT_EQ(LoadBE32(&desc[80]), 12u);
    EXPECT_EQ(LoadBE32(&desc[84]), kPVFormatQclf);
    EXPECT_EQ(LoadBE32(&desc[88]), 0u);
    EXPECT_EQ(LoadBE32(&desc[92]), 8u);
}

TEST(QcpImporter, InPlaceReferencesTheDataWithTheAveragePacketSize) {
    ScopedTempDir dir;
    const std::string path = dir.Join("p.qcp");
    // 1000 packets of 160 samples in 20500 bytes.
    const Packets packets = Synthetic({{531, 4}, {3, 3}, {466, 1}});
    size_t bytes = 0;
    for (const auto& p : packets)
        bytes += p.size();
    // 531 x 35 + 3 x 17 + 466 x 4 = 20500, an average of 20.5 bytes a packet, which the
    // description rounds up to 21.
    ASSERT_EQ(bytes, 20500u);
    ASSERT_TRUE(WriteFileBytes(path, BuildQcp(packets)));
    Imported r;
    ASSERT_NO_FATAL_FAILURE(Import(&r, path, true));
    ASSERT_EQ(r.err, kErrNone);
    EXPECT_EQ(GetHandleSize(r.data), 0);  // nothing copied
    const std::vector<UInt8> desc = Description(r.track);
    ASSERT_EQ(desc.size(), 100u);
    EXPECT_EQ(LoadBE16(&desc[14]), 1);  // the data reference
    EXPECT_EQ(LoadBE32(&desc[40]), 21u);
    EXPECT_EQ(LoadBE32(&desc[84]), FourCC("QcpE"));
    // (20500 / 21) x 160 samples declared, and the last unit stretched by the 3840 left out.
    EXPECT_EQ(GetMediaDuration(GetTrackMedia(r.track)), 156160);
    // In movie units these are 11712 and 288. Together they make 12000, the 20 seconds that 1000
    // packets of 160 samples last, so rounding the packet size up doesn't shorten the track.
    const TimeValue declared = 156160 * 600 / 8000, missing = 3840 * 600 / 8000;
    EXPECT_EQ(r.added, declared + missing);
    EXPECT_EQ(GetTrackDuration(r.track), 12000);
    const auto chunks = Chunks(r.track);
    ASSERT_EQ(chunks.size(), 1u);
    // 20496 bytes, 4 fewer than the file holds, because only whole units of 21 bytes are declared.
    EXPECT_EQ(chunks[0].first, 976u * 21);  // the packets the description declares
    EXPECT_EQ(chunks[0].second, 194u);      // where the data chunk's packets start
    // The media's reference is an alias to the file.
    Handle ref = nullptr;
    OSType type = 0;
    ASSERT_EQ(VYGetMediaInitialDataRef(GetTrackMedia(r.track), &ref, &type), kErrNone);
    EXPECT_EQ(type, FourCC("alis"));
    std::string aliasPath;
    ASSERT_EQ(FSCopyAliasInfo(ref, nullptr, nullptr, &aliasPath, nullptr, nullptr), kErrNone);
    EXPECT_NE(aliasPath.find("p.qcp"), std::string::npos);
    DisposeHandle(ref);
}

TEST(QcpImporter, Refusals) {
    ScopedTempDir dir;
    const std::string good = dir.Join("good.qcp"), empty = dir.Join("empty.qcp"), bad = dir.Join("bad.qcp");
    ASSERT_TRUE(WriteFileBytes(good, BuildQcp(Synthetic({{10, 4}}))));
    ASSERT_TRUE(WriteFileBytes(empty, BuildQcp({})));
    // The explicit length keeps the zero bytes of the size field. Without it the string would end
    // after 5 characters. The 16 bytes are a RIFF header that names WAVE and the start of a chunk,
    // with nothing behind it.
    ASSERT_TRUE(WriteFileBytes(bad, std::string("RIFF\x10\0\0\0WAVEfmt ", 16)));
    // The empty file separates the two modes: it is refused in place but imports without error
    // when packets are copied.
    struct Case {
        const char* what;
        const std::string* path;
        bool inPlace;
        SInt32 flags;
        VYStatus err;
    } cases[] = {
        {"must use a track", &good, false, kMovieImportMustUseTrack, kErrInvalidTrack},
        {"no packets, in place", &empty, true, kMovieImportCreateTrack, kErrBadSampleDescription},
        {"not a QCP file", &bad, false, kMovieImportCreateTrack, kErrBadSampleDescription},
        {"no packets, copied", &empty, false, kMovieImportCreateTrack, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Imported r;
        ASSERT_NO_FATAL_FAILURE(Import(&r, *c.path, c.inPlace, c.flags));
        EXPECT_EQ(r.err, c.err);
        // A failed import leaves no track behind.
        if (c.err) { EXPECT_EQ(GetMovieTrackCount(r.movie), 0); }
    }
}

TEST(QcpImporter, ValidateDataRefsAndMime) {
    ScopedTempDir dir;
    const std::string variable = dir.Join("v.qcp"), fixed = dir.Join("f.qcp"), junk = dir.Join("j.qcp");
    ASSERT_TRUE(WriteFileBytes(variable, BuildQcp(Synthetic({{10, 4}}))));
    QcpLayout l;
    l.vrat = false;
    // Holds the same packets as the first file and differs only in the vrat setting, so that alone
    // makes the difference between valid and not valid.
    ASSERT_TRUE(WriteFileBytes(fixed, BuildQcp(Synthetic({{10, 4}}), l)));
    ASSERT_TRUE(WriteFileBytes(junk, "nothing of the kind"));
    ComponentInstance ci = OpenDefaultComponent(kMovieImportType, kQCPImporterSubType);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(GetComponentVersion(ci), static_cast<long>(kQCPImporterVersion));
    for (auto [path, want] : {std::pair{&variable, true}, {&fixed, false}, {&junk, false}}) {
        SCOPED_TRACE(*path);
        const FSSpec spec = SpecOf(*path);
        // Starts as neither answer, and nonzero, so the call has to clear it for the two files it
        // turns down. The verdict is in this value, while the call itself succeeds for all three.
        Boolean valid = 7;
        EXPECT_EQ(MovieImportValidate(ci, &spec, nullptr, &valid), kErrNone);
        EXPECT_EQ(valid != 0, want);
    }
    // Data references: aliases only.
    Movie movie = NewMovie(0);
    Handle data = NewHandle(0);
    Handle ref = NewHandle(sizeof(Handle));
    StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
    SetMovieDefaultDataRef(movie, ref, kHandleDataRefType);
    Handle url = nullptr;
    // 13 characters and the terminating zero.
    PtrToHand("file:///x.qcp", &url, 14);
    Track used = nullptr;
    TimeValue added = 0;
    SInt32 out = 0;
    // The same instance and movie serve both calls, so the refused URL must not keep the alias
    // after it from importing.
    EXPECT_EQ(MovieImportDataRef(ci, url, FourCC("url "), movie, nullptr, &used, 0, &added, 1, &out),
              kErrParam);
    const FSSpec spec = SpecOf(variable);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
    EXPECT_EQ(MovieImportDataRef(ci, alias, FourCC("alis"), movie, nullptr, &used, 0, &added, 1, &out),
              kErrNone);
    EXPECT_EQ(added, 10 * 160 * 600 / 8000);
    DisposeHandle(alias);
    DisposeHandle(url);
    DisposeHandle(ref);
    DisposeMovie(movie);
    DisposeHandle(data);
    // The MIME list names QCELP audio, and the host finds the importer by it and by extension.
    VYAtomContainer list = nullptr;
    ASSERT_EQ(MovieImportGetMIMETypeList(ci, &list), kErrNone);
    ASSERT_NE(list, nullptr);
    // Built with the handle's size, since a container of atoms can hold zero bytes that would end
    // a plain C string early.
    const std::string bytes(*list, static_cast<size_t>(GetHandleSize(list)));
    EXPECT_NE(bytes.find("audio/vnd.qcelp"), std::string::npos);
    DisposeHandle(list);
    EXPECT_EQ(MovieImportGetMIMETypeList(ci, nullptr), kErrParam);
    OSType fileType = 0;
    EXPECT_EQ(MovieImportGetFileType(ci, &fileType), kErrNone);
    EXPECT_EQ(fileType, FourCC("MooV"));
    // Starts as true, so the expectation below holds only if the call clears it.
    Boolean canceled = true;
    EXPECT_EQ(MovieImportDoUserDialog(ci, nullptr, nullptr, &canceled), kErrNone);
    EXPECT_FALSE(canceled);
    CloseComponent(ci);
    // The lookup goes by name alone: no such file exists, and the upper-case extension has to
    // match too. It needs the component to be registered, not open, so it works after the instance
    // is closed.
    EXPECT_NE(VYFindMovieImporterForName("/a/b/speech.QCP"), nullptr);
}

}  // namespace
