// Flattening ffmpeg's movies (movie atom after the data): the new file's top-level atoms in the
// asked order, ffprobe's packets (stream, time, size and MD5) equal to the source's, our reader
// opening the flat movie (its 'cmov' form too) to the same tracks; progress seen by a recording
// procedure; hostile compressed movie atoms refused with a status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/progress_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

constexpr OSType kURL = FourCC("url ");

std::vector<UInt8> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

// The top-level atoms of a file image, as (type, offset, size).
struct TopAtom {
    OSType type;
    uint64_t offset, size;
};
std::vector<TopAtom> TopAtoms(const std::vector<UInt8>& b) {
    std::vector<TopAtom> atoms;
    uint64_t at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = LoadBE32(&b[at]);
        if (size == 1 && at + 16 <= b.size()) size = LoadBE64(&b[at + 8]);
        if (size == 0) size = b.size() - at;
        if (size < 8 || size > b.size() - at) break;
        atoms.push_back({LoadBE32(&b[at + 4]), at, size});
        at += size;
    }
    return atoms;
}
std::vector<OSType> Types(const std::vector<TopAtom>& atoms) {
    std::vector<OSType> t;
    for (const TopAtom& a : atoms) t.push_back(a.type);
    return t;
}

// Every packet as ffprobe reads it: stream, time, size and the MD5 of its bytes, in file order.
std::string Packets(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,size,data_hash -show_data_hash md5 "
                      "-of csv=p=0 " +
                      ShellQuoted(path))
        .out;
}

struct Recorded {
    std::vector<std::pair<int16_t, Fixed>> calls;
    int cancelAt = -1;  // the call (from 0) answered with a cancel
};
VYStatus Record(Movie, int16_t message, int16_t operation, Fixed percent, RefConType refCon) {
    auto* r = reinterpret_cast<Recorded*>(refCon);
    EXPECT_EQ(kProgressOpFlatten, operation);
    r->calls.push_back({message, percent});
    return static_cast<int>(r->calls.size()) - 1 == r->cancelAt ? kErrUserCanceled : kErrNone;
}

class Flatten : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        out = dir.Join("flat.mov");
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    }
    void TearDown() override {
        DisposeHandle(ref);
        for (Movie m : movies) DisposeMovie(m);
    }
    Movie Open(const std::string& path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), 0));
        if (m) movies.push_back(m);
        return m;
    }
    Movie Run(Movie m, SInt32 flags) {
        Movie flat = FlattenMovieDataToDataRef(m, flags, ref, kURL, 0, -1, kCreateMovieStorageNoResourceFork);
        if (flat) movies.push_back(flat);
        return flat;
    }
    ScopedTempDir dir;
    std::string out;
    Handle ref = nullptr;
    std::vector<Movie> movies;
};

TEST_F(Flatten, MovieFirstOrAfterPlainOrCompressedAsFfprobeReadsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/export/sources/", "av2s.mov");
    const std::string source = Packets(in);
    ASSERT_NE(std::string::npos, source.find("\n1,")) << "both streams";
    struct Case {
        SInt32 flags;
        std::vector<OSType> order;
        bool compressed;
    };
    const Case cases[] = {
        {kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData,
         {FourCC("moov"), FourCC("wide"), FourCC("mdat")}, false},
        {kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData | kFlattenCompressMovieResource,
         {FourCC("moov"), FourCC("free"), FourCC("wide"), FourCC("mdat")}, true},
        {kFlattenAddMovieToDataFork, {FourCC("wide"), FourCC("mdat"), FourCC("moov")}, false},
        {kFlattenAddMovieToDataFork | kFlattenCompressMovieResource, {FourCC("wide"), FourCC("mdat"), FourCC("moov")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::remove(out.c_str());
        Movie m = Open(in);
        ASSERT_TRUE(m);
        Movie flat = Run(m, c.flags);
        ASSERT_TRUE(flat) << GetMoviesError();
        const std::vector<UInt8> bytes = FileBytes(out);
        std::vector<OSType> order = Types(TopAtoms(bytes));
        // A compressed atom that came out exactly the size planned leaves no 'free'.
        if (c.compressed && order.size() == 3 && c.order.size() == 4) order.insert(order.begin() + 1, FourCC("free"));
        EXPECT_EQ(c.order, order);
        const TopAtom moov = TopAtoms(bytes)[order[0] == FourCC("moov") ? 0 : 2];
        EXPECT_EQ(c.compressed, LoadBE32(&bytes[moov.offset + 12]) == FourCC("cmov"));
        EXPECT_EQ(source, Packets(out));
        // Our reader, from the file: the same tracks, durations and samples.
        Movie back = Open(out);
        ASSERT_TRUE(back);
        ASSERT_EQ(GetMovieTrackCount(m), GetMovieTrackCount(back));
        EXPECT_EQ(GetMovieDuration(m), GetMovieDuration(back));
        for (SInt32 t = 1; t <= GetMovieTrackCount(m); ++t) {
            Media a = GetTrackMedia(GetMovieIndTrack(m, t)), b = GetTrackMedia(GetMovieIndTrack(back, t));
            EXPECT_EQ(GetMediaSampleCount(a), GetMediaSampleCount(b));
            EXPECT_EQ(GetMediaDuration(a), GetMediaDuration(b));
        }
    }
}

// A file already there is kept and the movie follows it: after a sparse 'free' atom of 4 GiB the
// chunk offsets no longer fit 32 bits and become 'co64', which ffprobe reads to the same packets.
TEST_F(Flatten, PastFourGigabytesTheOffsetsAreSixtyFourBit) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/export/sources/", "av2s.mov");
    const uint64_t spare = (4ull << 30) + 4096;
    {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        ASSERT_TRUE(f);
        UInt8 head[16];
        StoreBE32(head, 1);
        StoreBE32(head + 4, FourCC("free"));
        StoreBE64(head + 8, spare);
        ASSERT_EQ(1u, std::fwrite(head, sizeof head, 1, f));
        std::fclose(f);
        ASSERT_EQ(0, truncate(out.c_str(), static_cast<off_t>(spare)));  // sparse: no blocks written
    }
    Movie m = Open(in);
    ASSERT_TRUE(m);
    ASSERT_TRUE(Run(m, kFlattenForceMovieResourceBeforeMovieData)) << GetMoviesError();
    // The movie atom at the old end: its tables are 'co64'.
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(0, fseeko(f, static_cast<off_t>(spare), SEEK_SET));
    std::vector<UInt8> moov(8);
    ASSERT_EQ(1u, std::fread(moov.data(), 8, 1, f));
    ASSERT_EQ(FourCC("moov"), LoadBE32(&moov[4]));
    moov.resize(LoadBE32(&moov[0]));
    ASSERT_EQ(1u, std::fread(moov.data() + 8, moov.size() - 8, 1, f));
    std::fclose(f);
    const std::string text(moov.begin(), moov.end());
    EXPECT_EQ(std::string::npos, text.find("stco"));
    EXPECT_NE(std::string::npos, text.find("co64"));
    EXPECT_EQ(Packets(in), Packets(out));
    Movie back = Open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(GetMovieTrackCount(m), GetMovieTrackCount(back));
    std::remove(out.c_str());
}

TEST_F(Flatten, ProgressOpensUpdatesAndClosesAndACancelDeletesTheFile) {
    Movie m = Open(TestDataPath("/export/sources/", "av2s.mov"));
    ASSERT_TRUE(m);
    Recorded rec;
    SetMovieProgressProc(m, Record, reinterpret_cast<RefConType>(&rec));
    ASSERT_TRUE(Run(m, kFlattenForceMovieResourceBeforeMovieData));
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(kProgressOpen, rec.calls.front().first);
    EXPECT_EQ(kProgressClose, rec.calls.back().first);
    EXPECT_EQ(kProgressUpdatePercent, rec.calls[rec.calls.size() - 2].first);
    EXPECT_EQ(kFixed1, rec.calls[rec.calls.size() - 2].second);

    std::remove(out.c_str());
    Recorded cancel;
    cancel.cancelAt = 1;
    SetMovieProgressProc(m, Record, reinterpret_cast<RefConType>(&cancel));
    EXPECT_EQ(nullptr, Run(m, kFlattenForceMovieResourceBeforeMovieData));
    EXPECT_EQ(kErrUserCanceled, GetMoviesError());
    EXPECT_TRUE(FileBytes(out).empty());
    ASSERT_FALSE(cancel.calls.empty());
    EXPECT_EQ(kProgressClose, cancel.calls.back().first);
    SetMovieProgressProc(m, nullptr, 0);
}

TEST_F(Flatten, Refusals) {
    EXPECT_EQ(nullptr, FlattenMovieDataToDataRef(nullptr, 0, ref, kURL, 0, -1, 0));
    EXPECT_EQ(kErrParam, GetMoviesError());
}

// A movie made in memory whose media's reference names a file by name: the flattened file's media
// name the new file itself, not the old one.
TEST_F(Flatten, ReferencesByNameBecomeSelfReferences) {
    Movie other = NewMovie(0);
    movies.push_back(other);
    Track track = NewMovieTrack(other, 0, 0, 0x100);
    ASSERT_TRUE(track);
    Handle elsewhere = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(TestDataPath("/export/sources/", "av2s.mov").c_str(), &elsewhere));
    ASSERT_TRUE(NewTrackMedia(track, FourCC("soun"), 600, elsewhere, kURL)) << GetMoviesError();
    ASSERT_EQ(kErrNone, SetMovieDefaultDataRef(other, elsewhere, kURL));
    DisposeHandle(elsewhere);
    Movie flat = Run(other, kFlattenForceMovieResourceBeforeMovieData);
    ASSERT_NE(nullptr, flat) << GetMoviesError();
    const auto bytes = FileBytes(out);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, std::string(bytes.begin(), bytes.end()).find("av2s.mov"));
}

// A sound description of version 0: 'twos', one channel of 16 bits at 8000 Hz, its samples read
// through data reference `ref`.
Handle PcmDescription(UInt16 ref) {
    Handle d = NewHandleClear(36);
    auto* b = reinterpret_cast<UInt8*>(*d);
    StoreBE32(b, 36);
    StoreBE32(b + 4, FourCC("twos"));
    StoreBE16(b + 14, ref);
    StoreBE16(b + 24, 1);
    StoreBE16(b + 26, 16);
    StoreBE32(b + 32, 8000u << 16);
    return d;
}

// A handle data reference: the handle's address, big-endian.
Handle HandleRef(Handle h) {
    Handle r = NewHandleClear(sizeof(Handle));
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(reinterpret_cast<UInt8*>(*r), reinterpret_cast<uintptr_t>(h));
    else
        StoreBE32(reinterpret_cast<UInt8*>(*r), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
    return r;
}

// n frames of 16-bit big-endian PCM, each frame's value from `seed`.
std::vector<UInt8> Pcm(int n, int seed) {
    std::vector<UInt8> b(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) StoreBE16(&b[static_cast<size_t>(i) * 2], static_cast<UInt16>(seed * 1000 + i * 37));
    return b;
}

// What ffmpeg decodes of a movie's sound, as 16-bit big-endian PCM.
std::vector<UInt8> DecodedPcm(const std::string& path) {
    const std::string out = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -map 0:a -f s16be -").out;
    return std::vector<UInt8>(out.begin(), out.end());
}

// A movie made in memory (no default data reference) whose sound lies in two handles, the media's
// two data references, its chunks alternating between them: flattened, every sample's bytes are
// in the new file's own media data, which ffmpeg decodes to the PCM added, in order. The flatten once refused such a movie for its missing default reference.
TEST_F(Flatten, MediaInMemoryHandlesIsCopiedIntoTheFile) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    Movie m = NewMovie(0);
    ASSERT_TRUE(m);
    movies.push_back(m);
    // The first handle holds bytes before its samples (the handle data handler takes two handles of
    // the same bytes for one reference).
    Handle first = nullptr, second = NewHandle(0);
    ASSERT_EQ(kErrNone, PtrToHand("head", &first, 4));
    Handle ref1 = HandleRef(first), ref2 = HandleRef(second);
    Track track = NewMovieTrack(m, 0, 0, 0x100);
    Media media = NewTrackMedia(track, FourCC("soun"), 8000, ref1, FourCC("hndl"));
    ASSERT_TRUE(media) << GetMoviesError();
    // The reference the media was made with stands until one is added, which takes its place.
    SInt16 index = 0;
    ASSERT_EQ(kErrNone, AddMediaDataRef(media, &index, ref1, FourCC("hndl")));
    ASSERT_EQ(1, index);
    ASSERT_EQ(kErrNone, AddMediaDataRef(media, &index, ref2, FourCC("hndl")));
    ASSERT_EQ(2, index);
    Handle desc1 = PcmDescription(1), desc2 = PcmDescription(2);
    std::vector<UInt8> all;
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    for (int piece = 0; piece < 4; ++piece) {
        const std::vector<UInt8> pcm = Pcm(300 + piece * 10, piece);
        Handle h = nullptr;
        ASSERT_EQ(kErrNone, PtrToHand(pcm.data(), &h, static_cast<Size>(pcm.size())));
        ASSERT_EQ(kErrNone, AddMediaSample(media, h, 0, static_cast<UInt32>(pcm.size()), 1, piece % 2 ? desc2 : desc1,
                                           static_cast<SInt32>(pcm.size() / 2), 0, nullptr));
        DisposeHandle(h);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    ASSERT_EQ(kErrNone, EndMediaEdits(media));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000));
    ASSERT_GT(GetHandleSize(first), 0);
    ASSERT_GT(GetHandleSize(second), 0) << "the second reference holds samples too";
    for (const SInt32 flags : {kFlattenForceMovieResourceBeforeMovieData, 0}) {
        SCOPED_TRACE(flags);
        std::remove(out.c_str());
        ASSERT_TRUE(Run(m, flags)) << GetMoviesError();
        EXPECT_TRUE(all == DecodedPcm(out));  // ffmpeg, another process, reads no handle of ours
    }
    for (Handle h : {desc1, desc2, ref1, ref2}) DisposeHandle(h);
    for (Movie movie : movies) DisposeMovie(movie);
    movies.clear();
    DisposeHandle(first);
    DisposeHandle(second);
}

// A movie file whose sound lies in another file, raw PCM with no atoms: its policy does not follow
// the reference, and neither does the flatten (kErrPermission, nothing written); once the policy
// follows references, the whole file's bytes come into the new file, decoded by ffmpeg as written.
TEST_F(Flatten, AReferenceThePolicyDoesNotFollowIsRefused) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string raw = dir.Join("sound.pcm"), referring = dir.Join("referring.mov");
    const std::vector<UInt8> pcm = Pcm(800, 3);
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    {
        Movie made = NewMovie(0);
        ASSERT_TRUE(made);
        Handle rawRef = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(raw.c_str(), &rawRef));
        Track track = NewMovieTrack(made, 0, 0, 0x100);
        Media media = NewTrackMedia(track, FourCC("soun"), 8000, rawRef, kURL);
        ASSERT_TRUE(media) << GetMoviesError();
        Handle desc = PcmDescription(1);
        ASSERT_EQ(kErrNone, AddMediaSampleReference(media, 0, static_cast<UInt32>(pcm.size()), 1, desc,
                                                    static_cast<SInt32>(pcm.size() / 2), 0, nullptr));
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000));
        ASSERT_EQ(kErrNone, VYPutMovieIntoFile(made, referring.c_str()));
        DisposeHandle(desc);
        DisposeHandle(rawRef);
        DisposeMovie(made);
    }
    Movie m = Open(referring);
    ASSERT_TRUE(m);
    EXPECT_EQ(nullptr, Run(m, 0));
    EXPECT_EQ(kErrPermission, GetMoviesError());
    EXPECT_NE(0, access(out.c_str(), F_OK)) << "nothing written";
    VYSecurityPolicy policy = nullptr;
    ASSERT_EQ(kErrNone, VYGetMovieSecurityPolicy(m, &policy));
    VYSecurityPolicySetFollowDataReferences(policy, true);
    VYReleaseSecurityPolicy(policy);
    ASSERT_TRUE(Run(m, kFlattenForceMovieResourceBeforeMovieData)) << GetMoviesError();
    std::remove(raw.c_str());  // the new file stands alone
    EXPECT_TRUE(pcm == DecodedPcm(out));
}

// A compressed movie atom built by hand around a real movie's atom.
void Put32(std::vector<UInt8>* v, uint32_t x) {
    UInt8 b[4];
    StoreBE32(b, x);
    v->insert(v->end(), b, b + 4);
}
std::vector<UInt8> Atom(OSType type, const std::vector<UInt8>& payload) {
    std::vector<UInt8> a;
    Put32(&a, static_cast<uint32_t>(payload.size() + 8));
    Put32(&a, type);
    a.insert(a.end(), payload.begin(), payload.end());
    return a;
}

std::vector<UInt8> Deflate(const std::vector<UInt8>& bytes) {
    ComponentInstance codec = nullptr;
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &codec));
    UInt32 room = 0;
    EXPECT_EQ(kErrNone, DataCodecGetCompressBufferSize(codec, static_cast<UInt32>(bytes.size()), &room));
    std::vector<UInt8> out(room);
    UInt32 actual = 0, slop = 0;
    EXPECT_EQ(kErrNone, DataCodecCompress(codec, const_cast<UInt8*>(bytes.data()), static_cast<UInt32>(bytes.size()),
                                          out.data(), room, &actual, &slop));
    CloseComponent(codec);
    out.resize(actual);
    return out;
}

TEST_F(Flatten, HostileCompressedMovieAtomsAreRefused) {
    // The compressed atom of a flattened movie, then damaged forms of it.
    Movie m = Open(TestDataPath("/export/sources/", "jpeg10.mov"));
    ASSERT_TRUE(m);
    ASSERT_TRUE(Run(m, kFlattenForceMovieResourceBeforeMovieData | kFlattenCompressMovieResource));
    const std::vector<UInt8> file = FileBytes(out);
    const TopAtom moov = TopAtoms(file).at(0);
    const std::vector<UInt8> good(file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                                  file.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size));
    ASSERT_EQ(FourCC("cmvd"), LoadBE32(&good[32]));
    const uint32_t stated = LoadBE32(&good[36]);
    const std::vector<UInt8> packed(good.begin() + 40, good.end());
    auto build = [](OSType compressor, uint32_t size, const std::vector<UInt8>& data) {
        std::vector<UInt8> dcom, cmvd;
        Put32(&dcom, compressor);
        Put32(&cmvd, size);
        cmvd.insert(cmvd.end(), data.begin(), data.end());
        std::vector<UInt8> inner = Atom(FourCC("dcom"), dcom);
        const std::vector<UInt8> d = Atom(FourCC("cmvd"), cmvd);
        inner.insert(inner.end(), d.begin(), d.end());
        return Atom(FourCC("moov"), Atom(FourCC("cmov"), inner));
    };
    auto open = [](const std::vector<UInt8>& bytes) {
        Handle h = nullptr;
        EXPECT_EQ(kErrNone, PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())));
        Movie movie = nullptr;
        const VYStatus err = NewMovieFromHandle(&movie, h, 0, nullptr);
        DisposeHandle(h);
        DisposeMovie(movie);
        return err;
    };
    ASSERT_EQ(kErrNone, open(build(FourCC("zlib"), stated, packed)));
    const std::vector<UInt8> half(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    const struct {
        const char* what;
        std::vector<UInt8> bytes;
    } cases[] = {
        {"a stated size no deflate stream reaches", build(FourCC("zlib"), 0xFFFFFFF0u, packed)},
        {"a stated size below the inflated one", build(FourCC("zlib"), stated / 2, packed)},
        {"a stated size below an atom header", build(FourCC("zlib"), 4, packed)},
        {"compressed bytes cut short", build(FourCC("zlib"), stated, half)},
        {"another compressor", build(FourCC("lzss"), stated, packed)},
        {"a 'cmvd' without its size", Atom(FourCC("moov"), Atom(FourCC("cmov"), Atom(FourCC("cmvd"), {0, 0})))},
        {"a 'cmov' without 'cmvd'", Atom(FourCC("moov"), Atom(FourCC("cmov"), Atom(FourCC("dcom"), {'z', 'l', 'i', 'b'})))},
        {"a 'cmov' inside the inflated atom", build(FourCC("zlib"), static_cast<uint32_t>(good.size()), Deflate(good))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kErrBadPublicMovieAtom, open(c.bytes));
    }
}


// A property callback's answers as the flatten takes them: the file-type box first, the movie atom
// first with 'frea', a translated atom of the length 'cfml' gave; a box or an atom that does not
// hold together, or a translation's failure, ends the flatten with the file deleted.
struct Answers {
    bool ftyp = false;
    UInt32 ftypSizeField = 20;  // the box's own size word (20 is right)
    bool frea = false;
    bool translate = false;
    UInt32 lengthSlack = 0;     // added to the length 'cfml' reports
    VYStatus cfmaStatus = kErrNone;
    int asks = 0;
};
VYStatus Answer(OSType propClass, OSType id, void* value, UInt32* size, void* refCon) {
    auto* a = static_cast<Answers*>(refCon);
    ++a->asks;
    if (propClass != kFlattenPropertyClass) return kErrPropertyNotSupported;
    if (id == FourCC("ftyp") && a->ftyp) {
        Handle h = NewHandleClear(20);
        StoreBE32(reinterpret_cast<UInt8*>(*h), a->ftypSizeField);
        StoreBE32(reinterpret_cast<UInt8*>(*h) + 4, FourCC("ftyp"));
        StoreBE32(reinterpret_cast<UInt8*>(*h) + 8, FourCC("isom"));
        StoreBE32(reinterpret_cast<UInt8*>(*h) + 16, FourCC("isom"));
        *static_cast<Handle*>(value) = h;
    } else if (id == FourCC("frea") && a->frea) {
        *static_cast<UInt8*>(value) = 1;
    } else if (id == FourCC("cfml") && a->translate) {
        // The "translation" appends a 'free' atom of 8 bytes to the movie atom.
        auto* record = static_cast<FlattenMovieAtomLength*>(value);
        record->length = static_cast<UInt32>(GetHandleSize(record->movieAtom)) + 8 + a->lengthSlack;
    } else if (id == FourCC("cfma") && a->translate) {
        if (a->cfmaStatus) return a->cfmaStatus;
        Handle* atom = static_cast<Handle*>(value);
        const UInt8 freeAtom[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
        PtrAndHand(freeAtom, *atom, 8);
    } else {
        return kErrPropertyNotSupported;
    }
    if (size) *size = 4;
    return kErrNone;
}

TEST_F(Flatten, WithAPropertyCallback) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string in = TestDataPath("/export/sources/", "av2s.mov");
    const std::string source = Packets(in);
    const OSType ftyp = FourCC("ftyp"), moov = FourCC("moov"), free = FourCC("free"), wide = FourCC("wide"),
                 mdat = FourCC("mdat");
    struct Case {
        const char* name;
        Answers answers;
        VYStatus err;
        std::vector<OSType> order;
    } const cases[] = {
        {"nothing answered", {}, kErrNone, {wide, mdat, moov}},
        {"a file-type box", {.ftyp = true}, kErrNone, {ftyp, wide, mdat, moov}},
        {"the movie first", {.ftyp = true, .frea = true}, kErrNone, {ftyp, moov, wide, mdat}},
        {"translated, movie first", {.ftyp = true, .frea = true, .translate = true}, kErrNone,
         {ftyp, moov, free, wide, mdat}},
        {"translated, movie last", {.translate = true}, kErrNone, {wide, mdat, moov, free}},
        {"a box whose size is not its length", {.ftyp = true, .ftypSizeField = 24}, kErrBadPublicMovieAtom, {}},
        {"a length that is not the atom's", {.frea = true, .translate = true, .lengthSlack = 4},
         kErrBadPublicMovieAtom, {}},
        {"a failing translation", {.translate = true, .cfmaStatus = kErrMemFull}, kErrMemFull, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(out.c_str());
        Movie m = Open(in);
        ASSERT_TRUE(m);
        Answers answers = c.answers;
        Movie flat = nullptr;
        EXPECT_EQ(c.err, FlattenMovieDataWithProc(m, kFlattenAddMovieToDataFork, ref, kURL, 0, -1,
                                                  kCreateMovieStorageDeleteCurrent, Answer, &answers, &flat));
        EXPECT_EQ(c.err, GetMoviesError());
        EXPECT_GT(answers.asks, 0);
        if (c.err) {
            EXPECT_EQ(nullptr, flat);
            EXPECT_NE(0, access(out.c_str(), F_OK)) << "deleted";
            continue;
        }
        ASSERT_TRUE(flat);
        movies.push_back(flat);
        EXPECT_EQ(c.order, Types(TopAtoms(FileBytes(out))));
        EXPECT_EQ(source, Packets(out));
    }
}

}  // namespace
