// Sprite images read through data references: a data-handler double that completes the size query and the
// read in its task time (late, never, failing, without an asynchronous size, or after it was closed), the
// substitute shown meanwhile, the PNG drawn once it arrives equal to ffmpeg's overlay of the file, run-time
// images, a reference the movie's policy refuses, and the graphics importer stand-in's descriptions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_base.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"
#include "smil/sprites/sprite_builders.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// The track, the destination world and ffmpeg's colour source all use this size, so Pixels() and
// the ffmpeg output both come to 160 * 120 * 4 = 76800 bytes.
constexpr int kW = 160, kH = 120;
// Used both as the subtype RegisterDouble registers and as the reference type the images are
// given; that match is what routes their reads to DoubleDispatch.
constexpr OSType kDoubleType = FourCC("tSpi");

SpriteGlobals* Globals(ComponentInstance h) { return static_cast<SpriteGlobals*>(GetComponentInstanceStorage(h)); }

// The double: every instance serves the file its reference names (in tests/data/sprites/).
struct Double {
    // kComplete delivers on each task call, kLate on every third, kNever on none. kFail delivers
    // an error in place of data, and kNoAsyncSize refuses the size query, which leaves only the
    // synchronous one.
    enum Mode { kComplete, kLate, kNever, kFail, kNoAsyncSize };
    Mode mode = kComplete;
    // The counters cover all instances together, so with two images being read both advance the
    // count that kLate goes by.
    int tasks = 0, opens = 0, closes = 0, sizeAsks = 0;
    struct Pending {
        void* instance;  // the instance's storage
        bool isSize;
        // Buffer and fileSize belong to the requester and are written only on delivery, so they
        // have to stay valid until the completion runs. A size query has no buffer and a read has
        // no fileSize.
        Ptr buffer;
        UInt32 size;
        wide* fileSize;
        DataHCompletionUPP completion;
        RefConType refCon;
    };
    // One list for all instances; Deliver picks out the entries of the instance being tasked.
    std::vector<Pending> pending;
    std::vector<Pending> orphans;  // kept from closed instances

    // Completes the reads of one instance.
    void Deliver(void* instance) {
        // The matching requests are taken off the list before any completion runs. A completion
        // may ask for the next read, which appends to pending and would invalidate an iterator
        // still walking it.
        std::vector<Pending> now;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->instance == instance) {
                now.push_back(*it);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        // The storage pointer that identifies the instance is also the string holding its file's
        // bytes.
        const std::string& bytes = *static_cast<std::string*>(instance);
        for (Pending& p : now) {
            // Tested before the kind of request, so a size query and a read fail alike, and
            // neither fileSize nor the buffer is written.
            if (mode == kFail) {
                p.completion(p.buffer, p.refCon, -36);
            } else if (p.isSize) {
                *p.fileSize = {0, static_cast<UInt32>(bytes.size())};
                p.completion(nullptr, p.refCon, kErrNone);
            } else {
                // Copies the shorter of the request and the file. A request longer than the file
                // leaves the rest of the buffer as it was and still reports kErrNone.
                std::memcpy(p.buffer, bytes.data(), std::min<size_t>(p.size, bytes.size()));
                p.completion(p.buffer, p.refCon, kErrNone);
            }
        }
    }
};
// The component is registered once per process with a plain function as its entry, so the running
// test's Double is reached through this pointer. It is null between tests.
Double* gDouble = nullptr;

// Reads argument i of a call, counted from 0 without the component instance; in the open call,
// slot 0 is the instance itself.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// Works in two stages. Open, close and version are answered even without a current Double, so an
// instance can still be closed and its storage freed; the selectors of the second switch need one.
VYStatus DoubleDispatch(ComponentParameters* p, void* storage) {
    Double* d = gDouble;
    switch (p->what) {
        case kComponentOpenSelect: {
            if (d) ++d->opens;
            // Storage of its own: it names the instance's reads.
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), new std::string);
            return kErrNone;
        }
        case kComponentCloseSelect:
            if (d) {
                ++d->closes;
                // Reads the close leaves behind, to be completed late on purpose.
                for (auto it = d->pending.begin(); it != d->pending.end();) {
                    // Only this instance's requests move to orphans; those of other open instances
                    // stay pending and are still delivered by their own tasks.
                    if (it->instance == storage) {
                        d->orphans.push_back(*it);
                        it = d->pending.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            // Orphans keep this address only as a value. TearDown completes them from their other
            // fields and does not follow it.
            delete static_cast<std::string*>(storage);
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        default:
            break;
    }
    if (d == nullptr) return kErrBadComponentSelector;
    switch (p->what) {
        case kDataHCanUseDataRefSelect:
            *Arg<SInt32*>(p, 1) = kDataHCanRead;
            return kErrNone;
        case kDataHSetDataRefSelect: {
            Handle ref = Arg<Handle>(p, 0);
            // The reference is the bare file name without terminator or length byte, so its length
            // comes from the handle: "c.png" is 5 bytes.
            const std::string name(*ref, *ref + GetHandleSize(ref));
            // The whole file is loaded here, so the later size queries and reads are answered from
            // memory and their timing depends on the mode alone.
            const std::vector<uint8_t> file = ReadBinaryFile(TestDataPath("/sprites/" + name));
            auto* bytes = static_cast<std::string*>(storage);
            bytes->assign(file.begin(), file.end());
            // A missing file and an empty one both count as not found.
            return bytes->empty() ? kErrFileNotFound : kErrNone;
        }
        case kDataHSetDataRefWithAnchorSelect:
            // The anchored form is refused, so a file is loaded only through the plain
            // kDataHSetDataRefSelect.
            return kErrCouldNotResolveDataRef;
        case kDataHOpenForReadSelect:
        case kDataHSetTimeBaseSelect:
        case kDataHSetTimeHintsSelect:
            return kErrNone;
        case kDataHGetFileNameSelect: {
            auto name = Arg<StringPtr>(p, 0);
            // A Pascal string: the length byte 5 and five letters, 6 bytes in all. The \x05 escape
            // ends at 'i' because that is no hex digit; a name starting with a to f would be
            // swallowed into the escape.
            std::memcpy(name, "\x05image", 6);
            return kErrNone;
        }
        case kDataHGetMIMETypeSelect: {
            auto mime = Arg<StringPtr>(p, 0);
            // Length byte 9 plus nine letters makes 10 bytes.
            std::memcpy(mime, "\x09image/png", 10);
            return kErrNone;
        }
        case kDataHGetFileSizeAsyncSelect:
            // Counted before the refusal below, so refused queries are included.
            ++d->sizeAsks;
            if (d->mode == Double::kNoAsyncSize) return kErrBadComponentSelector;
            // Nothing is completed here. The query waits for a task call, which is what lets the
            // tests see the state between asking and getting.
            d->pending.push_back({storage, true, nullptr, 0, Arg<wide*>(p, 0), Arg<DataHCompletionUPP>(p, 1),
                                  Arg<RefConType>(p, 2)});
            return kErrNone;
        case kDataHGetFileSizeSelect:
            *Arg<SInt32*>(p, 0) = static_cast<SInt32>(static_cast<std::string*>(storage)->size());
            return kErrNone;
        case kDataHReadAsyncSelect:
            // Slot 2 is not read: Deliver copies from the first byte of the file.
            d->pending.push_back({storage, false, static_cast<Ptr>(Arg<void*>(p, 0)), Arg<UInt32>(p, 1), nullptr,
                                  Arg<DataHCompletionUPP>(p, 3), Arg<RefConType>(p, 4)});
            return kErrNone;
        case kDataHTaskSelect:
            ++d->tasks;
            // In kLate calls 3, 6, 9 and so on deliver. A size query delivered on call 3 whose
            // completion queues a read has that read wait until call 6. The calls that deliver
            // nothing still return success, so the caller sees no error, just no completion.
            if (d->mode == Double::kNever || (d->mode == Double::kLate && d->tasks % 3 != 0)) return kErrNone;
            d->Deliver(storage);
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

void RegisterDouble() {
    // A function-local static, so the tests of one process share a single registration however
    // often SetUp runs.
    static Component c = RegisterComponentWithEntry(
        {{FourCC("dhlr"), kDoubleType, FourCC("test"), 0, 0}, DoubleDispatch, "Sprite image reads", nullptr, 0x00010000});
    ASSERT_NE(c, nullptr);
}

std::vector<uint8_t> Bytes(const char* name) { return ReadBinaryFile(TestDataPath(std::string("/sprites/") + name)); }

// Some tests call TearDown and SetUp themselves to give each case a new movie. The handles are not
// cleared by TearDown, so it has to be followed by SetUp before the test ends, or the final
// TearDown would dispose of them a second time.
class SpriteImages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        RegisterDouble();
        // double_ is a member, so this address stays good when a test assigns a new Double to it.
        gDouble = &double_;
        a_ = Bytes("a.rgb");
        // 48 * 32 pixels of three bytes, 4608 in all, in agreement with the 24-bit description
        // built below.
        ASSERT_EQ(a_.size(), 48u * 32 * 3);
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = 48;
        f.height = 32;
        // Resolutions are 16.16 fixed point: 72 dots per inch.
        f.hRes = f.vRes = 72 << 16;
        f.dataSize = static_cast<int32_t>(a_.size());
        f.frameCount = 1;
        f.depth = 24;
        f.clutID = -1;
        ASSERT_EQ(NewImageDescription(f, &aDesc_), kErrNone);
        // The same reference serves as the movie's storage, as the media's data reference and, in
        // the policy test, to open the written movie again.
        ASSERT_EQ(VYNewFileURLDataRef(dir_.Join("images.mov").c_str(), &ref_), kErrNone);
        // dir_ outlives a repeated SetUp, so the file of the previous case may still be there; the
        // flag replaces it.
        ASSERT_EQ(CreateMovieStorage(ref_, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage_, &movie_),
                  kErrNone);
        // Rect is ordered top, left, bottom, right, hence the height before the width.
        const Rect bounds{0, 0, kH, kW};
        ASSERT_EQ(VYNewGWorld(&destination_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    }
    void TearDown() override {
        if (storage_) CloseMovieStorage(storage_);
        // This comes before the orphans are completed and before gDouble is cleared: a data
        // handler closed by it passes through DoubleDispatch, which needs the Double to set its
        // unfinished reads aside.
        if (movie_) DisposeMovie(movie_);
        DisposeHandle(ref_);
        DisposeGWorld(destination_);
        DisposeHandle(reinterpret_cast<Handle>(aDesc_));
        // Reads left by closed instances come in late: nothing of the handler may be touched.
        for (Double::Pending& p : double_.orphans) p.completion(p.buffer, p.refCon, kErrNone);
        // Cleared last. A later call to the component then finds no Double instead of a pointer to
        // a destroyed fixture.
        gDouble = nullptr;
    }
    // A key sample: image 1 is a.rgb in place, image 2 the file named by reference, shown meanwhile as image
    // 1; sprite 1 shows image 2 at (10, 10).
    ComponentInstance Play(const char* file, OSType refType = kDoubleType) {
        // Builds the movie in memory and returns its media handler. Nothing is read from the
        // referenced file until the caller idles the handler, so a test can still set things up
        // after this returns.
        Track track = NewMovieTrack(movie_, Long2Fix(kW), Long2Fix(kH), 0);
        // With 600 units a second, the sample added below with a duration of 600 lasts one second.
        Media media = NewTrackMedia(track, kSpriteMediaSubType, 600, ref_, FourCC("url "));
        VYAtomContainer props = nullptr;
        VYNewAtomContainer(&props);
        // Three 16-bit big-endian components, 0x2020, 0x4040 and 0x6060. In 8 bits this is
        // 0x204060, the background in the ffmpeg command; change both together.
        const UInt8 bg[6] = {0x20, 0x20, 0x40, 0x40, 0x60, 0x60};
        VYInsertChild(props, kParentAtomIsContainer, kSpriteTrackPropertyBackgroundColor, 1, 0, 6, bg, nullptr);
        SetMediaPropertyAtom(media, props);
        VYDisposeAtomContainer(props);
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        VYAtomContainer s = nullptr;
        VYNewAtomContainer(&s);
        EXPECT_EQ(AddCompressedImageToKeyFrameSample(s, aDesc_, static_cast<SInt32>(a_.size()), a_.data(), 1, nullptr,
                                                     nullptr),
                  kErrNone);
        // Shared data of a key sample sits under 'dflt', its images under 'imct'. Adding image 1
        // has created both, so they only need finding here.
        const VYAtom shared = VYFindChildByIndex(s, kParentAtomIsContainer, FourCC("dflt"), 1, nullptr);
        const VYAtom imct = VYFindChildByIndex(s, shared, FourCC("imct"), 1, nullptr);
        VYAtom imag = 0;
        EXPECT_EQ(VYInsertChild(s, imct, FourCC("imag"), 2, 0, 0, nullptr, &imag), kErrNone);
        // Stored without the terminating zero; the handle the double receives is measured by its
        // size.
        EXPECT_EQ(VYInsertChild(s, imag, FourCC("imre"), 1, 0, static_cast<int32_t>(std::strlen(file)), file, nullptr),
                  kErrNone);
        UInt8 type[4], substitute[2];
        StoreBE32(type, refType);
        // Image 1 has its data in the sample itself, so it can be shown at once while image 2
        // waits.
        StoreBE16(substitute, 1);
        // The atom is looked up again after each insertion instead of being reused, so nothing
        // rests on an atom value obtained before the container changed.
        imag = VYFindChildByID(s, VYFindChildByIndex(s, VYFindChildByIndex(s, 0, FourCC("dflt"), 1, nullptr),
                                                     FourCC("imct"), 1, nullptr),
                               FourCC("imag"), 2, nullptr);
        EXPECT_EQ(VYInsertChild(s, imag, FourCC("imrt"), 1, 0, 4, type, nullptr), kErrNone);
        imag = VYFindChildByID(s, VYFindChildByIndex(s, VYFindChildByIndex(s, 0, FourCC("dflt"), 1, nullptr),
                                                     FourCC("imct"), 1, nullptr),
                               FourCC("imag"), 2, nullptr);
        EXPECT_EQ(VYInsertChild(s, imag, FourCC("defi"), 1, 0, 2, substitute, nullptr), kErrNone);
        VYAtomContainer sprite = nullptr;
        VYNewAtomContainer(&sprite);
        const Point at{10, 10};
        const SInt16 one = 1, two = 2, zero = 0;
        // Visible, layer 0, image 2. The null matrix, graphics mode and actions are simply not
        // written.
        EXPECT_EQ(SetSpriteData(sprite, &at, &one, &zero, &two, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(AddSpriteToSample(s, sprite, 1), kErrNone);
        VYDisposeAtomContainer(sprite);
        (void)one;
        EXPECT_EQ(AddSpriteSampleToMedia(media, s, 600, true, nullptr), kErrNone);
        VYDisposeAtomContainer(s);
        EXPECT_EQ(EndMediaEdits(media), kErrNone);
        // The last argument is the media rate in 16.16 fixed point, 1.0.
        EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000), kErrNone);
        ComponentInstance h = GetMediaHandler(media);
        // Gives the handler an offscreen world, so that idling it draws where Pixels() can read.
        EXPECT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
        return h;
    }
    // Tells which image the sprite really shows by its codec: 'raw ' is the substitute a.rgb, 'png
    // ' the arrived file, 0 a failure or no description. The handle belongs to the handler's image
    // table, so it is not disposed here.
    static CodecType ShownCodec(ComponentInstance h) {
        ImageDescriptionHandle d = nullptr;
        if (SpriteMediaGetSpriteProperty(h, 1, kSpriteImageDescriptionProperty, &d) != kErrNone || d == nullptr)
            return 0;
        ImageDescriptionFields f{};
        GetImageDescriptionFields(d, &f);
        return f.cType;
    }
    // Copies row by row because a row of the pixmap may be longer than kW * 4 bytes; the result
    // has no padding and compares directly with raw video.
    std::vector<uint8_t> Pixels() const {
        PixMapHandle pm = GetGWorldPixMap(destination_);
        std::vector<uint8_t> out;
        for (int y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
            out.insert(out.end(), row, row + kW * 4);
        }
        return out;
    }

    Double double_;
    ScopedTempDir dir_;
    std::vector<uint8_t> a_;
    ImageDescriptionHandle aDesc_ = nullptr;
    Handle ref_ = nullptr;
    DataHandler storage_ = nullptr;
    Movie movie_ = nullptr;
    GWorldPtr destination_ = nullptr;
};

TEST_F(SpriteImages, ReadsCompleteLateNeverOrFail) {
    struct Case {
        const char* what;
        Double::Mode mode;
        int idles;       // idles after the first
        bool arrives;    // the PNG is shown at the end
        bool stillOpen;  // the image's data handler is still open
    };
    // The idles leave room for two steps, the size query and then the read. Late needs the most
    // because each step waits for a third task call. A read that never completes keeps its handler
    // open, while a failed one closes it, yet both end on the substitute.
    const Case cases[] = {
        {"completes in task time", Double::kComplete, 3, true, false},
        {"completes late", Double::kLate, 8, true, false},
        {"without an asynchronous size", Double::kNoAsyncSize, 2, true, false},
        {"never completes", Double::kNever, 6, false, true},
        {"fails", Double::kFail, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: TearDown completes the orphans of the case before, the assignment
        // then drops them so they are not completed twice, and SetUp starts anew. The mode is set
        // afterwards because the assignment resets it.
        TearDown();
        double_ = Double{};
        SetUp();
        double_.mode = c.mode;
        ComponentInstance h = Play("c.png");
        ASSERT_EQ(MediaIdle(h, 0, 0, nullptr, nullptr), kErrNone);
        SpriteGlobals* g = Globals(h);
        // Meanwhile the substitute shows; the sprite still asks for image 2.
        SInt16 asked = 0;
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteImageIndexProperty, &asked), kErrNone);
        EXPECT_EQ(asked, 2);
        // With a synchronous size one step fewer has to wait, so this case makes no claim about
        // what the first idle shows.
        if (c.mode != Double::kNoAsyncSize) {
            EXPECT_EQ(ShownCodec(h), FourCC("raw "));
        }
        SInt32 out = 0;
        for (int i = 0; i < c.idles; ++i) ASSERT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
        EXPECT_EQ(g->imageHasData[2] != 0, c.arrives);
        EXPECT_EQ(ShownCodec(h), c.arrives ? FourCC("png ") : FourCC("raw "));
        // The image arrays are indexed from 1, so slot 2 is the image read by reference.
        EXPECT_EQ(g->imageDataHandlers[2] != nullptr, c.stillOpen);
        EXPECT_EQ(g->readPending != 0, c.stillOpen);
        if (c.arrives) {
            EXPECT_EQ(g->imageDataSizes[2], static_cast<SInt32>(Bytes("c.png").size()));
            // A completed image needs its data handler no longer; by now as many have been closed
            // as were opened.
            EXPECT_EQ(double_.opens, double_.closes);
        }
        // Time -1 empties the table: an open handler is closed and its reads come in late (TearDown).
        ASSERT_EQ(MediaIdle(h, -1, 0, &out, nullptr), kErrNone);
        EXPECT_EQ(double_.opens, double_.closes);
    }
}

TEST_F(SpriteImages, AnArrivedPngDrawsAsFfmpegOverlaysIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The command runs inside the data folder so that c.png needs no path. The colour, size and
    // offset repeat what Play sets up, the overlay is blended in RGB, and argb gives the byte
    // order of the destination world.
    const std::string cmd = "cd " + ShellQuoted(TestDataPath("/sprites/")) +
                            " && ffmpeg -v error -f lavfi -i 'color=c=0x204060:s=160x120:d=1,format=rgba' -i c.png "
                            "-filter_complex '[0][1]overlay=10:10:format=rgb,format=argb' -frames:v 1 -f rawvideo "
                            "-pix_fmt argb -";
    const ToolRun run = RunCommand(cmd);
    ASSERT_EQ(run.status, 0) << cmd;
    ComponentInstance h = Play("c.png");
    // Four idles, as many as the "completes in task time" case takes: the first and three more.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(MediaIdle(h, 0, 0, nullptr, nullptr), kErrNone);
    ASSERT_EQ(ShownCodec(h), FourCC("png "));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two vectors of 76800 bytes.
    EXPECT_TRUE(Pixels() == std::vector<uint8_t>(run.out.begin(), run.out.end()));
}

TEST_F(SpriteImages, RuntimeImagesJoinTheTableAndGo) {
    ComponentInstance h = Play("d.png");
    ASSERT_EQ(MediaIdle(h, 0, 0, nullptr, nullptr), kErrNone);
    // Five bytes, again without a terminator.
    Handle ref = NewHandle(5);
    std::memcpy(*ref, "c.png", 5);
    SInt16 count = 0;
    ASSERT_EQ(SpriteMediaCountImages(h, &count), kErrNone);
    ASSERT_EQ(count, 2);
    // ID 0 picks the smallest free ID from the count + 1 up; an ID in use is refused.
    ASSERT_EQ(SpriteMediaNewImage(h, ref, kDoubleType, 0), kErrNone);
    EXPECT_EQ(SpriteMediaNewImage(h, ref, kDoubleType, 1), kErrParam);
    // ID and index part here: the fourth image has ID 20 but index 4.
    ASSERT_EQ(SpriteMediaNewImage(h, ref, kDoubleType, 20), kErrNone);
    EXPECT_EQ(SpriteMediaCountImages(h, &count), kErrNone);
    EXPECT_EQ(count, 4);
    SInt32 id = 0;
    EXPECT_EQ(SpriteMediaImageIndexToID(h, 3, &id), kErrNone);
    EXPECT_EQ(id, 3);
    SInt16 index = 0;
    EXPECT_EQ(SpriteMediaImageIDToIndex(h, 20, &index), kErrNone);
    EXPECT_EQ(index, 4);
    SInt32 group = 0;
    EXPECT_EQ(SpriteMediaGetIndImageProperty(h, 4, 1001, &group), kErrNone);
    EXPECT_EQ(group, 4);
    // Both run-time images are read during the same idles, each by its own instance of the double.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(MediaIdle(h, 0, 0, nullptr, nullptr), kErrNone);
    SpriteGlobals* g = Globals(h);
    EXPECT_TRUE(g->imageHasData[3]);
    EXPECT_TRUE(g->imageHasData[4]);
    // The file's name is recorded for a run-time image.
    Str255 name{};
    EXPECT_EQ(SpriteMediaGetImageName(h, 3, name), kErrNone);
    // The first byte is the length. The name is the one the double reports for any file, not the
    // "c.png" of the reference.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "image");
    // Sample images cannot be disposed; disposing the first run-time image leaves the second at its index.
    EXPECT_EQ(SpriteMediaDisposeImage(h, 2), kErrInvalidImageIndex);
    ASSERT_EQ(SpriteMediaDisposeImage(h, 3), kErrNone);
    // The slot is emptied but not closed up, so indexes held for later images stay good and index
    // 3 is refused from now on.
    EXPECT_FALSE(g->imageHasData[3]);
    EXPECT_TRUE(g->imageHasData[4]);
    EXPECT_EQ(SpriteMediaImageIDToIndex(h, 20, &index), kErrNone);
    EXPECT_EQ(index, 4);
    // Starts empty; the successful call below grows it to the size of the description.
    Handle d = NewHandle(0);
    EXPECT_EQ(SpriteMediaGetIndImageDescription(h, 3, reinterpret_cast<ImageDescriptionHandle>(d)),
              kErrInvalidImageIndex);
    EXPECT_EQ(SpriteMediaGetIndImageDescription(h, 4, reinterpret_cast<ImageDescriptionHandle>(d)), kErrNone);
    EXPECT_GE(GetHandleSize(d), 86);
    DisposeHandle(d);
    DisposeHandle(ref);
}

TEST_F(SpriteImages, AReferenceLeavingTheMoviesFolderIsNotRead) {
    // The movie is written, then opened from its file: a reference beside it is read, one that climbs out of
    // its folder is refused by the movie's policy (the image stays without data and the substitute shows).
    const std::vector<uint8_t> png = Bytes("c.png");
    // The last component of the temporary path. For a folder /tmp/ab it is "ab", and the outside
    // file becomes /tmp/ab-outside.png, so each temporary folder gets a file name of its own.
    const std::string folder = dir_.path().substr(dir_.path().find_last_of('/') + 1);
    const std::string outside = dir_.Join("../" + folder + "-outside.png");
    ASSERT_TRUE(WriteBinaryFile(dir_.Join("inside.png"), png));
    ASSERT_TRUE(WriteBinaryFile(outside, png));
    struct Case {
        std::string ref;
        bool read;
    };
    // Both references name existing files with the same bytes, so the path is the only thing that
    // can make the results differ.
    for (const Case& c : {Case{"inside.png", true}, Case{"../" + folder + "-outside.png", false}}) {
        SCOPED_TRACE(c.ref);
        TearDown();
        double_ = Double{};
        SetUp();
        ASSERT_NE(Play(c.ref.c_str(), FourCC("url ")), nullptr);
        ASSERT_EQ(AddMovieToStorage(movie_, storage_), kErrNone);
        ASSERT_EQ(CloseMovieStorage(storage_), kErrNone);
        // Already closed; without this TearDown would close it again.
        storage_ = nullptr;
        Movie opened = nullptr;
        ASSERT_EQ(NewMovieFromDataRef(&opened, 0, nullptr, ref_, FourCC("url ")), kErrNone);
        // Other files are followed; none outside the movie's folder.
        VYSecurityPolicy policy = nullptr;
        ASSERT_EQ(VYGetMovieSecurityPolicy(opened, &policy), kErrNone);
        // Switched on for both cases, so the second is refused for its place and not because
        // following is off.
        VYSecurityPolicySetFollowDataReferences(policy, true);
        VYReleaseSecurityPolicy(policy);
        ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(opened, 1)));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
        // The first pass always runs, since nothing is pending before the handler has been idled.
        // After that it stops as soon as no read is pending, or after 50 idles with 49 pauses of 2
        // ms, about 98 ms.
        for (int i = 0; i < 50 && (i == 0 || Globals(h)->readPending); ++i) {
            ASSERT_EQ(MediaIdle(h, 0, 0, nullptr, nullptr), kErrNone);
            if (i) usleep(2000);
        }
        SpriteGlobals* g = Globals(h);
        // An assertion that stops the test, because the lines below index the arrays with 2.
        ASSERT_EQ(g->imageCount, 2);
        EXPECT_EQ(g->imageHasData[2] != 0, c.read);
        EXPECT_EQ(g->imageDataHandlers[2], nullptr);
        EXPECT_FALSE(g->readPending);
        EXPECT_EQ(ShownCodec(h), c.read ? FourCC("png ") : FourCC("raw "));
        // Disposed while destination_ still exists, as this movie's handler was given that world.
        DisposeMovie(opened);
    }
    // The file lies beside the temporary folder, so removing the folder would not take it along.
    std::remove(outside.c_str());
}

TEST_F(SpriteImages, ImporterDescribesStillFilesBySignature) {
    struct Case {
        const char* file;
        OSType codec;
        int width, height;
    };
    for (const Case& c : {Case{"c.png", FourCC("png "), 40, 40}, Case{"d.png", FourCC("png "), 32, 32}}) {
        SCOPED_TRACE(c.file);
        Handle data = nullptr;
        const std::vector<uint8_t> bytes = Bytes(c.file);
        ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<Size>(bytes.size())), kErrNone);
        // A handle reference holds the address of the data handle, stored as 8 big-endian bytes.
        // It does not own the data, so both are disposed separately at the end.
        Handle ref = NewHandle(sizeof(Handle));
        StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
        GraphicsImportComponent gi = nullptr;
        ASSERT_EQ(GetGraphicsImporterForDataRefWithFlags(ref, kHandleDataRefType, &gi, 0), kErrNone);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsImportGetImageDescription(gi, &desc), kErrNone);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
        EXPECT_EQ(f.cType, c.codec);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        // Starts at 1 so that the 0 expected below proves the call wrote it.
        UInt32 offset = 1, size = 0;
        ASSERT_EQ(GraphicsImportGetDataOffsetAndSize(gi, &offset, &size), kErrNone);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(size, bytes.size());
        CloseGraphicsImporter(gi);
        // This description is the caller's to dispose, and it is still valid after the importer is
        // closed.
        DisposeHandle(reinterpret_cast<Handle>(desc));
        // Bytes no format claims, and a reference too short to hold a handle.
        std::memcpy(*data, "junk", 4);
        // Only the first four bytes were overwritten, in place, so the reference still leads to
        // the same handle and the signature alone has changed.
        EXPECT_EQ(GetGraphicsImporterForDataRefWithFlags(ref, kHandleDataRefType, &gi, 0), kErrCantFindHandler);
        // gi still held the closed importer before the call, so the failing call must have cleared
        // it.
        EXPECT_EQ(gi, nullptr);
        SetHandleSize(ref, 2);
        EXPECT_EQ(GetGraphicsImporterForDataRefWithFlags(ref, kHandleDataRefType, &gi, 0), kErrCantFindHandler);
        DisposeHandle(ref);
        DisposeHandle(data);
    }
}

}  // namespace
