// The MP3 importer: ffmpeg's and lame's files imported as sound tracks whose references are
// ffprobe's packets, the sound description, tags at both ends, limits, the media time cap,
// the component's small selectors and properties, and the toolbox's importer glue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3/mp3_format.h"
#include "audio/mp3/mp3_importer.h"
#include "host/atoms/metadata.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/settings/settings.h"
#include "tests/support/json_lite.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"

namespace {

struct Ref {
    UInt64 offset;
    UInt32 size;
    SInt32 duration;
    UInt32 count;
};

// A fixture of tests/data/mp3/ or, with "import/", of tests/data/mp3/import/.
std::string FixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/mp3/" + name;
}

JsonValue Probe(const std::string& name) {
    const std::string json = ReadFileBytes(FixturePath(name.substr(0, name.rfind('.')) + ".probe.json"));
    return ParseJson(json);
}

std::vector<Mp3Fixture::Packet> PacketsOf(const JsonValue& probe) {
    std::vector<Mp3Fixture::Packet> out;
    for (const JsonValue& p : probe["packets"].items)
        out.push_back({static_cast<uint64_t>(p[0].asInt()), static_cast<uint32_t>(p[1].asInt())});
    return out;
}

// The media's sample references in time order, as its handler gives them back.
std::vector<Ref> ReferencesOf(Media media) {
    std::vector<Ref> out;
    ComponentInstance h = GetMediaHandler(media);
    const TimeValue64 end = GetMediaDuration64(media);
    TimeValue t = 0;
    while (t < end) {
        UInt8 record[kSTSampleReference64Size];
        TimeValue start = 0;
        SInt32 index = 0, got = 0;
        if (MediaGetSampleReferencesS64(h, t, &start, nullptr, &index, 0x7FFFFFFF, 0, 1, record, &got) !=
                kErrNone ||
            got != 1)
            break;
        const STSampleReference r = STLoadSampleReference64(record, 0);
        out.push_back(
            {static_cast<UInt64>(r.dataOffset), r.dataSize, r.durationPerSample, r.numberOfSamples});
        const TimeValue next = start + r.durationPerSample * static_cast<TimeValue>(r.numberOfSamples);
        if (next <= t) break;
        t = next;
    }
    return out;
}

struct Import {
    ComponentInstance ci = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    TimeValue added = 0;
    SInt32 outFlags = 0;
    VYStatus err = kErrNone;
    ~Import() {
        CloseComponent(ci);
        DisposeMovie(movie);
    }
    void Open() {
        ASSERT_EQ(OpenADefaultComponent(kMovieImportType, kMp3ImporterSubType, &ci), kErrNone);
        movie = NewMovie(0);
        ASSERT_NE(movie, nullptr);
    }
    void Run(const std::string& path, SInt32 inFlags = kMovieImportCreateTrack) {
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        err = static_cast<VYStatus>(MovieImportDataRef(ci, ref, kURLDataRefType, movie, nullptr, &track, 0,
                                                    &added, inFlags, &outFlags));
        DisposeHandle(ref);
    }
    Media media() const { return track ? GetTrackMedia(track) : nullptr; }
    std::vector<UInt8> Description() const {
        Handle h = NewHandle(0);
        GetMediaSampleDescription(media(), 1, h);
        std::vector<UInt8> d(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
        DisposeHandle(h);
        return d;
    }
};

// The frames the references name, one by one: the handler gives runs of frames of one size
// back as one record.
std::vector<Mp3Fixture::Packet> FramesOf(const std::vector<Ref>& refs, SInt32 spf) {
    std::vector<Mp3Fixture::Packet> out;
    for (const Ref& r : refs) {
        EXPECT_EQ(r.duration, spf);
        EXPECT_GT(r.count, 0u);
        EXPECT_EQ(r.size % std::max<UInt32>(r.count, 1), 0u);
        for (UInt32 k = 0; k < r.count; ++k)
            out.push_back({r.offset + UInt64{k} * (r.size / r.count), r.size / r.count});
    }
    return out;
}

// A constant-rate file: 'ms' 0 'U', compression -1, samples per packet 2304, bytes per packet
// 417 and per frame 834 (two channels); the media's samples are ffprobe's packets, each at its
// offset with its size (418 bytes where the frame is padded), up to the last byte of the last
// frame, and last as long.
TEST(Mp3Importer, ConstantRateFileGetsPacketReferences) {
    for (const char* name : {"cbr128_44k.mp3", "import/tags_both.mp3", "import/junk_start.mp3"}) {
        SCOPED_TRACE(name);
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath(name)));
        ASSERT_EQ(im.err, kErrNone);
        EXPECT_EQ(im.outFlags, kMovieImportResultTrackCreated);
        const JsonValue probe = Probe(name);
        const std::vector<Mp3Fixture::Packet> packets = PacketsOf(probe);
        const std::vector<UInt8> d = im.Description();
        ASSERT_EQ(d.size(), 128u);
        EXPECT_EQ(LoadBE32(&d[4]), FourCC("ms\0U"));
        EXPECT_EQ(static_cast<SInt16>(LoadBE16(&d[28])), -1);
        EXPECT_EQ(LoadBE16(&d[24]), probe["channels"].asInt());
        EXPECT_EQ(LoadBE32(&d[32]) >> 16, probe["sample_rate"].asInt());
        EXPECT_EQ(LoadBE32(&d[36]), 2304u);
        EXPECT_EQ(LoadBE32(&d[40]), 417u);
        EXPECT_EQ(LoadBE32(&d[44]), 834u);
        EXPECT_EQ(FramesOf(ReferencesOf(im.media()), 1152), packets);
        EXPECT_EQ(GetMediaDuration64(im.media()), static_cast<TimeValue64>(packets.size()) * 1152);
        EXPECT_EQ(im.added, GetTrackDuration(im.track));
    }
}

// Variable-rate files and a "Xing" or "VBRI" first frame: one reference per frame, ffprobe's
// packets (the info frame, which is no audio, left out).
TEST(Mp3Importer, VariableRateFileGetsOneReferencePerFrame) {
    for (const char* name : {"vbr_xing.mp3", "import/mono_11k.mp3", "vbri.mp3"}) {
        SCOPED_TRACE(name);
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath(name)));
        ASSERT_EQ(im.err, kErrNone);
        const JsonValue probe = Probe(name);
        std::vector<Mp3Fixture::Packet> packets = PacketsOf(probe);
        const std::vector<UInt8> d = im.Description();
        ASSERT_EQ(d.size(), 128u);
        const UInt32 rate = static_cast<UInt32>(probe["sample_rate"].asInt());
        const SInt32 spf = rate > 24000 ? 1152 : 576;
        EXPECT_EQ(LoadBE32(&d[4]), FourCC(".mp3"));
        EXPECT_EQ(static_cast<SInt16>(LoadBE16(&d[28])), -2);
        EXPECT_EQ(LoadBE32(&d[36]), static_cast<UInt32>(spf));
        EXPECT_EQ(FramesOf(ReferencesOf(im.media()), spf), packets);
        EXPECT_EQ(GetMediaDuration64(im.media()), static_cast<TimeValue64>(packets.size()) * spf);
    }
}

}  // namespace

namespace {

// ---- A data handler double ----
//
// Serves a stream of bytes: a file's bytes, or `frame` repeated `repeat` times (a stream as
// long as wanted without the memory). It may say its data is not all local (it then answers
// DataHGetAvailableFileSize), hold asynchronous reads until its task has been called
// `slowTasks` times, give a read up once (-2149), and counts what it is asked.
constexpr OSType kStreamDataRefType = FourCC("tMp3");

struct StreamSource {
    std::vector<UInt8> bytes;
    std::vector<UInt8> frame;
    SInt64 repeat = 0;
    bool local = true;
    bool async = true;
    int slowTasks = 0;
    bool giveUpOnce = false;
    int reads = 0;
    int asyncReads = 0;
    int cancels = 0;
    int tasks = 0;
    struct Pending {
        Ptr buffer;
        SInt64 offset;
        UInt32 size;
        DataHCompletionUPP completion;
        RefConType refCon;
        int waited;
    };
    std::vector<Pending> pending;

    SInt64 Size() const {
        return repeat ? static_cast<SInt64>(frame.size()) * repeat : static_cast<SInt64>(bytes.size());
    }
    VYStatus Copy(Ptr out, SInt64 offset, SInt64 size) const {
        if (offset < 0 || size < 0 || offset + size > Size()) return kErrEOF;
        if (!repeat) {
            std::memcpy(out, bytes.data() + offset, static_cast<size_t>(size));
            return kErrNone;
        }
        const SInt64 n = static_cast<SInt64>(frame.size());
        for (SInt64 done = 0; done < size;) {
            const SInt64 at = (offset + done) % n;
            const SInt64 piece = std::min(n - at, size - done);
            std::memcpy(out + done, frame.data() + at, static_cast<size_t>(piece));
            done += piece;
        }
        return kErrNone;
    }
    static StreamSource* current;
};
StreamSource* StreamSource::current = nullptr;

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

VYStatus StreamDispatch(ComponentParameters* p, void*) {
    StreamSource* s = StreamSource::current;
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentCanDoSelect: {
            const SInt16 what = Arg<SInt16>(p, 0);
            if (what == kDataHReadAsyncSelect) return s && s->async ? 1 : 0;
            if (what == kDataHGetAvailableFileSizeSelect) return s && !s->local ? 1 : 0;
            return 1;
        }
        default:
            break;
    }
    if (!s) return kErrBadComponentSelector;
    switch (p->what) {
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = kDataHCanRead;
            return kErrNone;
        case kDataHSetDataRefSelect:
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
        case kDataHSetTimeBaseSelect:
            return kErrNone;
        case kDataHGetInfoFlagsSelect:
            *Arg<UInt32*>(p, 0) = s->local ? 1 : 0;
            return kErrNone;
        case kDataHGetFileSize64Select: {
            const SInt64 size = s->Size();
            *Arg<wide*>(p, 0) = wide{static_cast<SInt32>(size >> 32), static_cast<UInt32>(size)};
            return kErrNone;
        }
        case kDataHScheduleData64Select: {
            ++s->reads;
            if (s->giveUpOnce && s->reads > 3) {
                s->giveUpOnce = false;
                return kErrReadGivenUp;
            }
            const wide* at = Arg<const wide*>(p, 1);
            return s->Copy(Arg<Ptr>(p, 0), WideToInt64(*at), Arg<SInt32>(p, 2));
        }
        case kDataHReadAsyncSelect: {
            ++s->asyncReads;
            const wide* at = Arg<const wide*>(p, 2);
            s->pending.push_back({static_cast<Ptr>(Arg<void*>(p, 0)), WideToInt64(*at), Arg<UInt32>(p, 1),
                                  Arg<DataHCompletionUPP>(p, 3), Arg<RefConType>(p, 4), 0});
            return kErrNone;
        }
        case kDataHTaskSelect: {
            ++s->tasks;
            std::vector<StreamSource::Pending> done;
            for (auto it = s->pending.begin(); it != s->pending.end();) {
                if (++it->waited > s->slowTasks) {
                    done.push_back(*it);
                    it = s->pending.erase(it);
                } else {
                    ++it;
                }
            }
            for (const auto& d : done) {
                VYStatus err = s->Copy(d.buffer, d.offset, d.size);
                if (s->giveUpOnce && s->asyncReads > 2) {
                    s->giveUpOnce = false;
                    err = kErrReadGivenUp;
                }
                d.completion(d.buffer, d.refCon, err);
            }
            return kErrNone;
        }
        case kDataHFinishDataSelect:
            if (Arg<Boolean>(p, 1)) {
                s->cancels += static_cast<int>(s->pending.size());
                s->pending.clear();
            }
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

void RegisterStreamHandler() {
    static Component c =
        RegisterComponentWithEntry({{FourCC("dhlr"), kStreamDataRefType, FourCC("test"), 0, 0},
                                    StreamDispatch,
                                    "MP3 stream",
                                    nullptr,
                                    0x00010000});
    (void)c;
}

struct StreamImport : Import {
    StreamSource source;
    StreamImport() {
        RegisterStreamHandler();
        StreamSource::current = &source;
    }
    ~StreamImport() {
        CloseComponent(ci);
        ci = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
        StreamSource::current = nullptr;
    }
    void RunStream(SInt32 inFlags) {
        Handle ref = NewHandle(4);
        std::memcpy(*ref, "mp3!", 4);
        err = static_cast<VYStatus>(MovieImportDataRef(ci, ref, kStreamDataRefType, movie, nullptr, &track, 0,
                                                    &added, inFlags, &outFlags));
        DisposeHandle(ref);
    }
    // Idle calls until the import reports completion (or `limit` calls); the statuses seen.
    std::vector<VYStatus> IdleUntilDone(int limit = 100000) {
        std::vector<VYStatus> seen;
        for (int i = 0; i < limit; ++i) {
            SInt32 flags = 0;
            const VYStatus e = static_cast<VYStatus>(MovieImportIdle(ci, 0, &flags));
            if (e != kErrNone) seen.push_back(e);
            if (flags & kMovieImportResultComplete) break;
        }
        return seen;
    }
};

// A stream whose media time would pass 2^31 - 1 (a terabyte of frames): the walk stops
// before it. Its frames are the smallest of 44.1 kHz stereo (32 kbit/s, 104 bytes, silent
// main data), so that the walk reads about 190 MB; 1.86 million frames, Release only.
TEST(Mp3Importer, ReleaseOnlyMediaTimeStopsBeforeTwoToThe31) {
    StreamImport im;
    im.source.frame.assign(104, 0);
    StoreBE32(im.source.frame.data(), 0xFFFB1000);  // layer III, no CRC, 32 kbit/s, 44100 Hz, stereo
    im.source.repeat = SInt64{1} << 33;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    ASSERT_NO_FATAL_FAILURE(im.RunStream(kMovieImportCreateTrack));
    ASSERT_EQ(im.err, kErrNone);
    const TimeValue64 duration = GetMediaDuration64(im.media());
    EXPECT_LE(duration, 0x7FFFFFFF);
    EXPECT_GT(duration, 0x7FFFFFFF - 30 * 1152);
    EXPECT_EQ(duration % 1152, 0);
    EXPECT_EQ(GetMediaSampleCount(im.media()), duration / 1152);
}

// Two tags in a row before the first frame: both tags' annotations, audio from the frame after;
// ID3v2 at the start and ID3v1 at the end of a local file.
TEST(Mp3Importer, TwoLeadingTagsAndTrailingTags) {
    struct Case {
        const char* name;
        std::vector<std::pair<OSType, std::string>> texts;
    };
    const Case cases[] = {
        {"two_id3v2.mp3",
         {{FourCC("\xA9nam"), "First tag"},
          {FourCC("\xA9"
                  "ART"),
           "Second tag"}}},
        // lame writes its ID3v2 text in UTF-16 (metadata items only); the ID3v1 tag at the end
        // gives the year, which has no metadata key.
        {"import/tags_both.mp3",
         {{FourCC("\xA9"
                  "day"),
           "2020"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath(c.name)));
        ASSERT_EQ(im.err, kErrNone);
        UserData ud = GetMovieUserData(im.movie);
        for (const auto& [type, text] : c.texts) {
            Handle h = NewHandle(0);
            ASSERT_EQ(GetUserDataText(ud, h, type, 1, 0), kErrNone);
            EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), text);
            DisposeHandle(h);
        }
        const std::vector<Mp3Fixture::Packet> packets = PacketsOf(Probe(c.name));
        const std::vector<Ref> refs = ReferencesOf(im.media());
        ASSERT_FALSE(refs.empty());
        EXPECT_EQ(refs.front().offset, packets.front().offset);
        // Nothing of the ID3v1 tag at the end is audio.
        EXPECT_LE(refs.back().offset + refs.back().size, packets.back().offset + packets.back().size);
    }
}

// A limit inside the last frame: that frame gets no reference; an offset skips what is before it.
TEST(Mp3Importer, LimitInsideTheLastFrame) {
    const JsonValue probe = Probe("vbr_xing.mp3");
    const std::vector<Mp3Fixture::Packet> packets = PacketsOf(probe);
    const Mp3Fixture::Packet last = packets.back();
    Import im;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    const SInt64 limit = static_cast<SInt64>(last.offset + last.size / 2);
    const wide offset{0, 0};
    const wide lim{0, static_cast<UInt32>(limit)};
    ASSERT_EQ(MovieImportSetOffsetAndLimit64(im.ci, &offset, &lim), kErrNone);
    ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath("vbr_xing.mp3")));
    ASSERT_EQ(im.err, kErrNone);
    EXPECT_EQ(GetMediaDuration64(im.media()),
              static_cast<TimeValue64>(packets.size() - 1) * 1152);  // all but the last
    const std::vector<Ref> refs = ReferencesOf(im.media());
    ASSERT_FALSE(refs.empty());
    EXPECT_EQ(refs.back().offset + refs.back().size, last.offset);
}

// Files that are no MP3 stream, and tags that cover the data, give -2048; flags asking for
// parallel import or a given track give -50.
TEST(Mp3Importer, RefusedImports) {
    struct Case {
        const char* name;
        SInt32 flags;
        VYStatus want;
    };
    const Case cases[] = {
        {"layer2.mp2", kMovieImportCreateTrack, kErrNoMovieFound},
        {"program_after_tag.mpg", kMovieImportCreateTrack, kErrNoMovieFound},
        {"cbr128_44k.mp3", kMovieImportInParallel, kErrParam},
        {"cbr128_44k.mp3", kMovieImportMustUseTrack, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath(c.name), c.flags));
        EXPECT_EQ(im.err, c.want);
        EXPECT_EQ(im.track, nullptr);
        EXPECT_EQ(GetMovieTrackCount(im.movie), 0);
        EXPECT_EQ(im.outFlags & kMovieImportResultTrackCreated, 0);
    }
    // A tag whose size covers the whole file.
    ScopedTempDir dir;
    std::vector<UInt8> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F};
    tag.resize(200, 0);
    ASSERT_TRUE(WriteBinaryFile(dir.Join("tag.mp3"), tag));
    Import im;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    ASSERT_NO_FATAL_FAILURE(im.Run(dir.Join("tag.mp3")));
    EXPECT_EQ(im.err, kErrNoMovieFound);
}

// The component's small answers: version, properties, the MIME list, don't-block, load state.
TEST(Mp3Importer, ComponentAnswers) {
    Import im;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    EXPECT_EQ(GetComponentVersion(im.ci), static_cast<long>(kMp3ImporterVersion));
    EXPECT_EQ(CallComponentCanDo(im.ci, kMovieImportDataRefSelect), 1);
    EXPECT_EQ(CallComponentCanDo(im.ci, 0x11), 0);
    EXPECT_EQ(CallComponent(im.ci, 0x11), kErrBadComponentSelector);
    struct Prop {
        OSType id;
        Boolean set;
        Boolean pvc;  // what 'pvc ' reads afterwards
    };
    for (const Prop p : {Prop{FourCC("pvc "), 1, 1}, Prop{FourCC("pfc "), 1, 0}, Prop{FourCC("amop"), 1, 1},
                         Prop{FourCC("pfc "), 0, 1}}) {
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(CallComponent(im.ci, kComponentGetComponentPropertyInfoSelect, kMovieImportPropertyClass,
                                p.id, &type, &size, &flags),
                  kErrNone);
        EXPECT_EQ(type, FourCC("bool"));
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(flags, 10u);
        ASSERT_EQ(CallComponent(im.ci, kComponentSetComponentPropertySelect, kMovieImportPropertyClass, p.id,
                                ByteCount{1}, static_cast<const void*>(&p.set)),
                  kErrNone);
        Boolean v = 9;
        ByteCount used = 0;
        ASSERT_EQ(CallComponent(im.ci, kComponentGetComponentPropertySelect, kMovieImportPropertyClass,
                                FourCC("pvc "), ByteCount{1}, static_cast<void*>(&v), &used),
                  kErrNone);
        EXPECT_EQ(v, p.pvc);
    }
    ComponentValueType type = 0;
    EXPECT_EQ(
        CallComponent(im.ci, kComponentGetComponentPropertyInfoSelect, kMovieImportPropertyClass,
                      FourCC("what"), &type, static_cast<ByteCount*>(nullptr), static_cast<UInt32*>(nullptr)),
        kErrPropertyNotSupported);
    EXPECT_EQ(CallComponent(im.ci, kComponentGetComponentPropertyInfoSelect, FourCC("othr"), FourCC("pvc "),
                            &type, static_cast<ByteCount*>(nullptr), static_cast<UInt32*>(nullptr)),
              kErrPropertyNotSupported);
    Handle mime = nullptr;
    ASSERT_EQ(MovieImportGetMIMETypeList(im.ci, &mime), kErrNone);
    ASSERT_EQ(VYValidateAtomContainer(mime), kErrNone);
    const VYAtom a = VYFindChildByIndex(mime, kParentAtomIsContainer, FourCC("mime"), 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(mime, a, &size, &data), kErrNone);
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), "audio/mpeg");
    DisposeHandle(mime);
    Boolean dontBlock = 0;
    ASSERT_EQ(MovieImportSetDontBlock(im.ci, 1), kErrNone);
    ASSERT_EQ(MovieImportGetDontBlock(im.ci, &dontBlock), kErrNone);
    EXPECT_EQ(dontBlock, 1);
    SInt32 state = 0;
    ASSERT_EQ(MovieImportGetLoadState(im.ci, &state), kErrNone);
    EXPECT_EQ(state, kMovieLoadStateComplete);
    SInt32 flags = 0;
    EXPECT_EQ(MovieImportIdle(im.ci, 0, &flags), kErrParam);  // no movie yet
    EXPECT_EQ(flags, kMovieImportResultComplete);
}

}  // namespace

namespace {

// ---- Import in idle time ----

// The audio frames of vbr_xing.mp3 (its info frame left out), repeated to the size wanted: a
// variable-rate stream of known frames.
struct VbrPattern {
    std::vector<UInt8> bytes;
    SInt64 frames = 0;  // per repeat
};
// The frames of a fixture after its info frame, if any: a stream when repeated.
VbrPattern LoadVbrPattern(const char* name = "vbr_xing.mp3") {
    const Mp3Fixture f = LoadMp3Fixture(name);
    const auto packets = f.Packets();
    VbrPattern p;
    p.bytes.assign(f.bytes.begin() + static_cast<long>(packets.front().offset),
                   f.bytes.begin() + static_cast<long>(packets.back().offset + packets.back().size));
    p.frames = static_cast<SInt64>(packets.size());
    return p;
}

struct WiredActions {
    std::vector<UInt32> which;
    static void Hook(Movie, SInt32, VYAtomContainer actions, void* refCon) {
        auto* self = static_cast<WiredActions*>(refCon);
        const VYAtom action = VYFindChildByIndex(actions, kParentAtomIsContainer, FourCC("actn"), 1, nullptr);
        const VYAtom which = action ? VYFindChildByIndex(actions, action, FourCC("whic"), 1, nullptr) : 0;
        int32_t size = 0;
        Ptr data = nullptr;
        if (which && VYGetAtomDataPtr(actions, which, &size, &data) == kErrNone && size == 4)
            self->which.push_back(LoadBE32(data));
    }
};

constexpr SInt64 kTwentyMegabytes = 20 << 20;

// A local variable-rate file of 20 MB imported with idle: about 10 MB walked at once, result
// flag 0x20, a placeholder of the estimated length, then the rest in idle calls, which end with
// every frame, the placeholder gone and the wired action 1037 sent.
TEST(Mp3Importer, LocalFileImportsInIdleTime) {
    const VbrPattern pattern = LoadVbrPattern();
    StreamImport im;
    im.source.frame = pattern.bytes;
    im.source.repeat = kTwentyMegabytes / static_cast<SInt64>(pattern.bytes.size());
    const SInt64 frames = im.source.repeat * pattern.frames;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    WiredActions actions;
    VYSetMovieWiredActionHook(WiredActions::Hook, &actions);
    ASSERT_NO_FATAL_FAILURE(im.RunStream(kMovieImportCreateTrack | kMovieImportWithIdle));
    ASSERT_EQ(im.err, kErrNone);
    EXPECT_EQ(im.outFlags, kMovieImportResultTrackCreated | kMovieImportResultNeedIdles);
    // About 10 MB at once: the quota, and less than a read buffer more.
    const SInt64 bytesPerFrame = static_cast<SInt64>(pattern.bytes.size()) / pattern.frames;
    const SInt64 walked = GetMediaDuration64(im.media()) / 1152;
    EXPECT_GE(walked * bytesPerFrame, 10 * (1 << 20) - 65536 - (1 << 16));
    EXPECT_LE(walked * bytesPerFrame, 10 * (1 << 20) + 2 * 65536);
    SInt32 state = 0;
    ASSERT_EQ(MovieImportGetLoadState(im.ci, &state), kErrNone);
    EXPECT_EQ(state, kMovieLoadStatePlayable);
    // The placeholder holds the movie's duration at the estimate: 1.1 x the walked share.
    ASSERT_EQ(GetMovieTrackCount(im.movie), 2);
    Track placeholder = GetMovieIndTrack(im.movie, 2);
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(placeholder), &type, nullptr, nullptr);
    EXPECT_EQ(type, FourCC("gnrc"));
    const double estimate = GetMediaDuration64(GetTrackMedia(placeholder)) / 1152.0;
    EXPECT_GT(estimate, static_cast<double>(frames));
    EXPECT_LT(estimate, 1.25 * static_cast<double>(frames));
    EXPECT_EQ(im.added, GetTrackDuration(placeholder));
    TimeRecord eta{};
    ASSERT_EQ(MovieImportEstimateCompletionTime(im.ci, &eta), kErrNone);
    EXPECT_EQ(eta.scale, 60);

    EXPECT_TRUE(im.IdleUntilDone().empty());
    EXPECT_EQ(GetMediaDuration64(im.media()), frames * 1152);
    EXPECT_EQ(GetMediaSampleCount(im.media()), frames);
    EXPECT_EQ(GetMovieTrackCount(im.movie), 1);
    EXPECT_EQ(GetTrackDuration(im.track), GetMovieDuration(im.movie));
    ASSERT_EQ(MovieImportGetLoadState(im.ci, &state), kErrNone);
    EXPECT_EQ(state, kMovieLoadStateComplete);
    ASSERT_FALSE(actions.which.empty());
    EXPECT_EQ(actions.which.back(), 1037u);
    EXPECT_EQ(VYGetMoviePrivateInfo(im.movie, FourCC("dbcs")), 0);
    VYSetMovieWiredActionHook(nullptr, nullptr);
}

// The walk's modes: everything at once without idle; a streamed (not local) file walks its
// first buffer and reads the rest asynchronously through a slow handler; don't-block on a local
// file walks one buffer; a read given up (-2149) is answered and made again, losing nothing.
TEST(Mp3Importer, WalkModes) {
    const VbrPattern variable = LoadVbrPattern();
    const VbrPattern constant = LoadVbrPattern("cbr128_44k.mp3");  // padded frames of 417 and 418
    struct Case {
        const char* what;
        const VbrPattern& pattern;
        bool local, async, dontBlock, giveUp;
        SInt32 flags;
        SInt64 firstAtMost;  // bytes walked in the import call (0: all of them), a frame or two aside
    };
    const Case cases[] = {
        {"without idle", variable, true, true, false, false, kMovieImportCreateTrack, 0},
        {"streamed", variable, false, true, false, false, kMovieImportCreateTrack | kMovieImportWithIdle,
         8192},
        {"streamed, synchronous reads", variable, false, false, false, false,
         kMovieImportCreateTrack | kMovieImportWithIdle, 8192},
        // The quota is one read buffer: the walk stops once it has scanned that much.
        {"local, don't block", variable, true, true, true, false,
         kMovieImportCreateTrack | kMovieImportWithIdle, 2 * 8192},
        {"streamed, a read given up", variable, false, true, false, true,
         kMovieImportCreateTrack | kMovieImportWithIdle, 8192},
        {"synchronous, a read given up", variable, false, false, false, true,
         kMovieImportCreateTrack | kMovieImportWithIdle, 8192},
        // A constant rate is walked at once, but for a streamed file imported with idle.
        {"constant rate, local, don't block", constant, true, true, true, false,
         kMovieImportCreateTrack | kMovieImportWithIdle, 0},
        {"constant rate, streamed without idle", constant, false, true, false, false, kMovieImportCreateTrack,
         0},
        {"constant rate, streamed", constant, false, true, false, false,
         kMovieImportCreateTrack | kMovieImportWithIdle, 8192},
        {"constant rate, streamed, a read given up", constant, false, false, false, true,
         kMovieImportCreateTrack | kMovieImportWithIdle, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamImport im;
        im.source.frame = c.pattern.bytes;
        im.source.repeat = 40;
        im.source.local = c.local;
        im.source.async = c.async;
        im.source.slowTasks = 3;
        im.source.giveUpOnce = c.giveUp;
        const SInt64 frames = im.source.repeat * c.pattern.frames;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        if (c.dontBlock) {
            ASSERT_EQ(MovieImportSetDontBlock(im.ci, 1), kErrNone);
        }
        ASSERT_NO_FATAL_FAILURE(im.RunStream(c.flags));
        ASSERT_EQ(im.err, kErrNone);
        const SInt64 walked = GetMediaDuration64(im.media()) / 1152;
        if (c.firstAtMost == 0) {
            EXPECT_EQ(im.outFlags, kMovieImportResultTrackCreated);
            EXPECT_EQ(walked, frames);
            EXPECT_EQ(GetMediaSampleCount(im.media()), frames);
            continue;
        }
        EXPECT_EQ(im.outFlags, kMovieImportResultTrackCreated | kMovieImportResultNeedIdles);
        EXPECT_LE(walked * 417, c.firstAtMost + 2000);
        const std::vector<VYStatus> statuses = im.IdleUntilDone();
        if (c.giveUp) {
            EXPECT_EQ(statuses, std::vector<VYStatus>{kErrReadGivenUp});
        } else {
            EXPECT_TRUE(statuses.empty());
        }
        if (c.async) {
            EXPECT_GT(im.source.asyncReads, 1);
        }
        EXPECT_EQ(GetMediaDuration64(im.media()), frames * 1152);
        EXPECT_EQ(GetMediaSampleCount(im.media()), frames);
    }
}

// Closing the importer with a read pending cancels it; the placeholder goes, and the movie keeps
// the changed state it had.
TEST(Mp3Importer, CloseWithAReadPending) {
    const VbrPattern pattern = LoadVbrPattern();
    StreamImport im;
    im.source.frame = pattern.bytes;
    im.source.repeat = 40;
    im.source.local = false;
    im.source.slowTasks = 100;
    ASSERT_NO_FATAL_FAILURE(im.Open());
    ASSERT_NO_FATAL_FAILURE(im.RunStream(kMovieImportCreateTrack | kMovieImportWithIdle));
    ASSERT_EQ(im.err, kErrNone);
    ASSERT_EQ(im.source.pending.size(), 1u);
    SInt32 flags = 0;
    EXPECT_EQ(MovieImportIdle(im.ci, 0, &flags), kErrNone);  // still pending: nothing done
    EXPECT_EQ(flags, 0);
    const SInt32 tracks = GetMovieTrackCount(im.movie);
    ClearMovieChanged(im.movie);
    CloseComponent(im.ci);
    im.ci = nullptr;
    EXPECT_EQ(im.source.cancels, 1);
    EXPECT_TRUE(im.source.pending.empty());
    EXPECT_EQ(GetMovieTrackCount(im.movie), tracks - 1);  // the placeholder went
    EXPECT_FALSE(HasMovieChanged(im.movie));
    EXPECT_GT(GetMediaDuration64(im.media()), 0);
}

}  // namespace

namespace {

// MovieImportHandle and MovieImportFile: a handle is walked whole even with idle; a file by its
// alias. Before sound manager 3.6 a variable-rate stream cannot be described (-2048), while a
// constant-rate one still imports.
TEST(Mp3Importer, HandlesFilesAndOlderSoundManagers) {
    const Mp3Fixture f = LoadMp3Fixture("vbr_xing.mp3");
    {
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        Handle data = NewHandle(static_cast<Size>(f.bytes.size()));
        std::memcpy(*data, f.bytes.data(), f.bytes.size());
        ASSERT_EQ(MovieImportHandle(im.ci, data, im.movie, nullptr, &im.track, 0, &im.added,
                                    kMovieImportCreateTrack | kMovieImportWithIdle, &im.outFlags),
                  kErrNone);
        EXPECT_EQ(im.outFlags, kMovieImportResultTrackCreated);
        EXPECT_EQ(GetMediaDuration64(im.media()), 40 * 1152);
        CloseComponent(im.ci);  // the media keeps reading the handle: it outlives the importer
        im.ci = nullptr;
        DisposeMovie(im.movie);
        im.movie = nullptr;
        DisposeHandle(data);
    }
    {
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        const std::string path = FixturePath("vbr_xing.mp3");
        FSRef ref{};
        FSSpec spec{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
        ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
        ASSERT_EQ(MovieImportFile(im.ci, &spec, im.movie, nullptr, &im.track, 0, &im.added,
                                  kMovieImportCreateTrack, &im.outFlags),
                  kErrNone);
        EXPECT_EQ(GetMediaDuration64(im.media()), 40 * 1152);
    }
    for (const char* name : {"vbr_xing.mp3", "cbr128_44k.mp3"}) {
        SCOPED_TRACE(name);
        VYSetSoundManagerVersion(0x03508000);
        Import im;
        ASSERT_NO_FATAL_FAILURE(im.Open());
        ASSERT_NO_FATAL_FAILURE(im.Run(FixturePath(name)));
        EXPECT_EQ(im.err, std::string(name) == "vbr_xing.mp3" ? kErrNoMovieFound : kErrNone);
        VYSetSoundManagerVersion(kVYSoundManagerVersion);
    }
}

}  // namespace
