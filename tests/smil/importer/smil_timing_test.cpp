// The timing of a presentation's tracks as media element records: documents read, their media
// objects given tracks (and records) in document order, the body walked, each record written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "smil/importer/smil_timing.h"
#include "smil/util/smil_utils.h"
#include "tests/support/data_handlers.h"

using namespace smil;

namespace {

struct Presentation {
    SMILFile* file = nullptr;
    MediaElementArray array = nullptr;
    std::vector<std::string> names;  // of the records, by index
    ~Presentation() {
        SMILParse_DisposeSMILFile(file);
        DisposeMediaElementArray(array);
    }
};

// Tracks for the media objects that take part, as movie building makes them: a switch's selected
// child only, nothing inside a container that fails its tests.
const SMILBuildContext kContext{384000, "en-us", nullptr, nullptr};

void Assign(SMILContainer* list, SInt32 count, Presentation* p) {
    for (SInt32 i = 0; i < count; ++i) {
        SMILContainer* c = &list[i];
        if (!ContainerPassesSystemAttributeTests(&kContext, c)) continue;
        if (IsSMILMediaElement(c->element)) {
            SMILMediaObject* m = c->body.mediaObject;
            m->trackID = static_cast<UInt32>(p->names.size() + 1);
            p->names.push_back(m->id ? m->id : "?");
        } else if (c->element == kSMILElementPar) {
            Assign(c->body.par->children, c->body.par->childCount, p);
        } else if (c->element == kSMILElementSeq) {
            Assign(c->body.seq->children, c->body.seq->childCount, p);
        } else if (c->element == kSMILElementSwitch) {
            const SInt32 selected = SelectSwitchChild(&kContext, c->body.switchElement);
            if (selected >= 0) Assign(&c->body.switchElement->children[selected], 1, p);
        }
    }
}

void Read(const std::string& body, Presentation* p) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string text = "<smil><body>" + body + "</body></smil>";
    Handle data = HandleWithBytes(text);
    Handle ref = MakeHandleDataRef(reinterpret_cast<RefConType>(data));
    ASSERT_EQ(SMILParser_ReadFile(ref, FourCC("hndl"), 0, 0x7FFFFFFF, &p->file, false, nullptr), kErrNone);
    DisposeHandle(ref);
    DisposeHandle(data);
    Assign(p->file->containers, p->file->containerCount, p);
    p->array = NewHandleClear(static_cast<Size>(p->names.size() * sizeof(MediaElement)));
    for (size_t i = 0; i < p->names.size(); ++i) MediaElements(p->array)[i].trackID = static_cast<SInt32>(i + 1);
}

std::string Entries(const Presentation& p, Handle times) {
    std::string out = "[";
    for (SInt32 i = 0; i < TimeEntryCount(times); ++i) {
        const auto* e = reinterpret_cast<const uint8_t*>(*times) + i * kMediaElementTimeEntrySize;
        if (i) out += " ";
        const UInt32 index = TimeEntryElementIndex(e);
        out += index == kNoMediaElement ? "-" : p.names[index];
        out += TimeEntryKind(e) == kMediaElementFromEnd ? ".end" : ".begin";
        if (TimeEntryOffset(e)) out += "+" + std::to_string(TimeEntryOffset(e));
    }
    return out + "]";
}

// Each record: its name, then what is set of it.
std::string Records(const Presentation& p) {
    std::string out;
    for (size_t i = 0; i < p.names.size(); ++i) {
        const MediaElement& e = MediaElements(p.array)[i];
        out += p.names[i] + ":";
        if (e.startTimes) out += " strt" + Entries(p, e.startTimes);
        if (e.endTimes) out += " end" + Entries(p, e.endTimes);
        if (e.fillTimes) out += " fill" + Entries(p, e.fillTimes);
        if (e.endIsDuration) out += " isdu";
        if (e.scaleToEnd) out += " scal";
        if (e.clipIn || e.clipOut) out += " clip " + std::to_string(e.clipIn) + "-" + std::to_string(e.clipOut);
        if (e.repeat != 1) out += " rept " + std::to_string(e.repeat);
        out += "\n";
    }
    return out;
}

}  // namespace

// Time scale 600 throughout.
TEST(SMILTiming, DependenciesOfTheBody) {
    const SMILBuildContext& context = kContext;
    const struct {
        const char* name;
        const char* body;
        const char* records;
    } cases[] = {
        {"a seq of three", "<seq><video id=\"a\"/><video id=\"b\"/><video id=\"c\"/></seq>",
         "a:\nb: strt[a.end]\nc: strt[b.end]\n"},
        {"a seq with a switch",
         "<seq><video id=\"a\"/><switch><video id=\"x\" system-bitrate=\"999999\"/><video id=\"s\"/></switch>"
         "<video id=\"c\"/></seq>",
         "a:\ns: strt[a.end]\nc: strt[s.end]\n"},
        {"a par after a video, filled by each other",
         "<video id=\"p\"/><par><video id=\"a\"/><video id=\"b\"/></par>",
         "p:\na: strt[p.end] fill[b.end]\nb: strt[p.end] fill[a.end]\n"},
        {"events inside and outside the parent",
         "<video id=\"x\"/><par><video id=\"a\" dur=\"2s\"/><video id=\"y\" begin=\"id(a)(3s)\"/>"
         "<video id=\"z\" begin=\"id(x)(end)\" end=\"id(a)(end)\"/></par>",
         "x:\na: strt[x.end] end[-.begin+1200] isdu\ny: strt[a.begin+1800 x.end] fill[a.end z.end]\n"
         "z: strt[x.end] end[a.end]\n"},
        {"img and text with a dur or an end scale to it",
         "<img id=\"i\" dur=\"4s\"/><text id=\"t\" end=\"1.5s\" begin=\"1s\"/><img id=\"j\" dur=\"indefinite\"/>",
         "i: end[-.begin+2400] isdu scal\nt: strt[i.end+600] end[-.begin+900] scal\nj: strt[t.end]\n"},
        {"a first object's own begin, audio without fill, freeze",
         "<par><audio id=\"m\"/><video id=\"v\" begin=\"2s\" fill=\"freeze\" end=\"9s\"/>"
         "<video id=\"w\" fill=\"remove\"/><seq><img id=\"q\" dur=\"1s\"/></seq></par>",
         "m:\nv: strt[-.begin+1200] end[-.begin+5400] fill[m.end w.end q.end]\nw:\nq: end[-.begin+600] isdu scal\n"},
        {"clips and repeat",
         "<video id=\"v\" clip-begin=\"npt=10s\" clip-end=\"smpte=00:00:15:00\" repeat=\"indefinite\"/>"
         "<audio id=\"a\" clip-end=\"smpte-25=00:01\" repeat=\"3\"/>",
         "v: clip 6000-9000 rept 0\na: strt[v.end] clip 0-600 rept 3\n"},
        {"a failing par is left out", "<par system-bitrate=\"999999\"><video id=\"a\"/></par><video id=\"b\"/>",
         "b:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Presentation p;
        Read(c.body, &p);
        ASSERT_EQ(ProcessBodyDependencies(&context, p.file, p.array), kErrNone);
        EXPECT_EQ(Records(p), c.records);
    }
}

// A par's children fill until the others end. A narrow par's children list each other's ends; a
// wide one's share one record of no track whose end is all their ends, so the entries grow with the
// children, not their square, and each child is stretched to the same time as before: the latest
// end of the others when it ends before it, not at all when its own end is the latest.
TEST(SMILTiming, WideParSharesOneFillRecord) {
    for (const int n : {3, 16, 17, 200}) {
        SCOPED_TRACE(n);
        std::string body = "<par>";
        std::vector<int> ends;  // seconds
        for (int i = 0; i < n; ++i) {
            ends.push_back((i * 7) % n + 1);
            body += "<video id=\"v" + std::to_string(i) + "\" fill=\"freeze\" end=\"" + std::to_string(ends.back()) +
                    "s\"/>";
        }
        body += "<audio id=\"m\" end=\"" + std::to_string(n + 5) + "s\"/></par>";
        ends.push_back(n + 5);
        Presentation p;
        Read(body, &p);
        ASSERT_EQ(ProcessBodyDependencies(&kContext, p.file, p.array), kErrNone);
        const SInt32 records = MediaElementCount(p.array);
        for (SInt32 i = 0; i < records; ++i) {
            MediaElement& e = MediaElements(p.array)[i];
            e.start = e.end = kMediaElementNotComputed;  // as read back: nothing computed yet
        }
        const bool shared = n + 1 > kSMILMostDirectFillEntries;
        ASSERT_EQ(records, n + 1 + (shared ? 1 : 0));
        SInt64 entries = 0;
        for (SInt32 i = 0; i < records; ++i) {
            const MediaElement& e = MediaElements(p.array)[i];
            entries += TimeEntryCount(e.startTimes) + TimeEntryCount(e.endTimes) + TimeEntryCount(e.fillTimes);
        }
        EXPECT_EQ(entries, shared ? n + n + (n + 1) + 1 : n + n * n + 1);  // ends, fills, the shared record's
        for (int i = 0; i < n; ++i) {
            const MediaElement& e = MediaElements(p.array)[i];
            EXPECT_EQ(TimeEntryCount(e.fillTimes), shared ? 1 : n);
            int others = 0;
            for (int j = 0; j <= n; ++j)
                if (j != i) others = std::max(others, ends[static_cast<size_t>(j)]);
            const TimeValue end = GetEnd(nullptr, p.array, i), fill = GetFill(nullptr, p.array, i);
            EXPECT_EQ(end, ends[static_cast<size_t>(i)] * 600);
            // What the relayout does with it: stretched to the fill only when it ends first.
            EXPECT_EQ(end < fill ? fill : 0, end < others * 600 ? others * 600 : 0) << "child " << i;
        }
        EXPECT_EQ(TimeEntryCount(MediaElements(p.array)[n].fillTimes), 0);  // audio takes none
    }
}

// Anchors on their own tracks, timed against their media object; the background ends with all.
TEST(SMILTiming, AnchorsAndBackground) {
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 1000);
    const SMILBuildContext context{384000, "en-us", nullptr, movie};
    Presentation p;
    Read("<video id=\"a\"/><par><video id=\"v\" begin=\"1s\"><anchor href=\"x\"/><anchor href=\"y\" begin=\"1s\" "
         "end=\"2s\"/><anchor href=\"z\" begin=\"id(a)(end)\" end=\"id(nowhere)(end)\"/></video></par>",
         &p);
    // Three anchor tracks after the two objects, then the background.
    SMILMediaObject* v = p.file->containers[1].body.par->children[0].body.mediaObject;
    // The objects' own tracks (IDs 1 and 2), then the anchors'.
    ASSERT_EQ(GetTrackID(NewMovieTrack(movie, 0, 0, 0)), 1);
    ASSERT_EQ(GetTrackID(NewMovieTrack(movie, 0, 0, 0)), 2);
    for (int i = 0; i < 3; ++i) {
        Track t = NewMovieTrack(movie, 0, 0, 0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(AddToTrackList(&v->anchorTracks, t), kErrNone);
        p.names.push_back(std::string("anchor") + std::to_string(i));
    }
    p.names.push_back("background");
    SetHandleSize(p.array, static_cast<Size>(p.names.size() * sizeof(MediaElement)));
    for (size_t i = 0; i < p.names.size(); ++i) {
        MediaElement& e = MediaElements(p.array)[i];
        if (i >= 2) e = MediaElement{};
        e.trackID = i < 2 ? static_cast<SInt32>(i + 1)
                          : i < 5 ? GetTrackID(GetTrackListTrack(v->anchorTracks, static_cast<SInt32>(i - 2))) : 99;
        e.repeat = 1;
    }
    v->trackID = 2;
    ASSERT_EQ(ProcessBodyDependencies(&context, p.file, p.array), kErrNone);
    ASSERT_EQ(ProcessBackgroundDependencies(p.array, 5), kErrNone);
    EXPECT_EQ(Records(p),
              "a:\nv: strt[a.end+1000]\nanchor0: strt[v.begin] end[v.end] scal\n"
              "anchor1: strt[v.begin+1000] end[v.begin+2000] scal\nanchor2: scal\n"  // a is outside v's parent
              "background: end[a.end v.end anchor0.end anchor1.end anchor2.end] scal\n");
    EXPECT_EQ(ProcessBackgroundDependencies(p.array, 6), kErrParam);
    DisposeMovie(movie);
}
