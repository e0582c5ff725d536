// Modifier inputs of the sprite track: records resolved from the input map and grown on demand (an index
// the map does not know grows nothing), fed sprite properties set, recorded as 'twee' and withdrawn back to
// the sample's value, fed events queued once per change of type, and video frames decompressed into the
// offscreen an image shows (reused while the description seed stays, rebuilt when it changes), with the
// caller's completion called exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "tests/media/sprite/sprite_track_fixture.h"

namespace {

using namespace sprite_test;

// The status starts at 99 so that a completion that was not called cannot pass for one that
// reported kErrNone.
struct Completions {
    int calls = 0;
    VYStatus status = 99;
    SInt16 flags = 0;
};

// refCon carries the address of the test's Completions, which must outlive the feed.
void Done(VYStatus status, SInt16 flags, RefConType refCon) {
    auto* c = reinterpret_cast<Completions*>(refCon);
    ++c->calls;
    c->status = status;
    c->flags = flags;
}

class SpriteInputs : public SpriteKeyTrack {
  protected:
    void TearDown() override {
        VYDisposeAtomContainer(map_);
        SpriteKeyTrack::TearDown();
    }
    // An input of the map: its type and object (for 'vide' the image index under 'obid').
    void MapInput(SInt32 index, OSType type, SInt32 object) {
        if (!map_) {
            ASSERT_EQ(VYNewAtomContainer(&map_), kErrNone);
        }
        VYAtom input = 0;
        ASSERT_EQ(VYInsertChild(map_, kParentAtomIsContainer, 0x696E, index, 0, 0, nullptr, &input), kErrNone);
        UInt8 w[4];
        Word(w, static_cast<SInt32>(type));
        ASSERT_EQ(VYInsertChild(map_, input, 0x7479, 1, 0, 4, w, nullptr), kErrNone);
        Word(w, object);
        if (type == FourCC("vide")) {
            VYAtom obid = 0;
            ASSERT_EQ(VYInsertChild(map_, input, FourCC("obid"), 1, 0, 0, nullptr, &obid), kErrNone);
            ASSERT_EQ(VYInsertChild(map_, obid, 100, 1, 0, 4, w, nullptr), kErrNone);
        } else {
            ASSERT_EQ(VYInsertChild(map_, input, FourCC("obid"), 1, 0, 4, w, nullptr), kErrNone);
        }
    }
    // The map is set before the idle, so the sprites are already made when the first value is fed.
    ComponentInstance Start() {
        ComponentInstance h = Finish();
        EXPECT_EQ(MediaSetTrackInputMapReference(h, map_), kErrNone);
        SInt32 out = 0;
        EXPECT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
        return h;
    }
    // Null data withdraws the input. With a null c no completion is passed at all. The completion
    // record is local to this call, and the tests read their counts as soon as it returns.
    VYStatus Feed(ComponentInstance h, SInt32 index, const void* data, SInt32 size, Completions* c,
                  SInt32 seed = 0, Handle description = nullptr) {
        MediaSourceDataCompletion done{&Done, reinterpret_cast<RefConType>(c)};
        return MediaSetNonPrimarySourceData(h, index, seed, description, const_cast<void*>(data), size,
                                            c ? &done : nullptr, nullptr, 0);
    }
    // A matrix that only moves: h ends up in matrix[2][0], which Left() reads back, and v in
    // matrix[2][1].
    static MatrixRecord Moved(int h, int v) {
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        TranslateMatrix(&m, Long2Fix(h), Long2Fix(v));
        return m;
    }
    static Fixed Left(ComponentInstance h, SInt32 id) {
        MatrixRecord m{};
        EXPECT_EQ(SpriteMediaGetSpriteProperty(h, id, kSpriteMatrixProperty, &m), kErrNone);
        return m.matrix[2][0];
    }

    VYAtomContainer map_ = nullptr;
};

TEST_F(SpriteInputs, RecordsGrowOnlyForInputsTheMapKnows) {
    AddSprite(1, 1);
    MapInput(1, 12, 1);
    // Input 2 is left out on purpose, so the table has to grow across a gap.
    MapInput(3, 12, 1);
    ComponentInstance h = Start();
    SpriteGlobals* g = Globals(h);
    const SInt16 layer = 5;
    struct Case {
        const char* what;
        SInt32 index;
        bool data;
        VYStatus status;
        SInt16 records;
        int completions;
    };
    // The cases share one table and run in order: once input 3 has grown it to three records, the
    // refused indexes must leave it at three.
    const Case cases[] = {
        {"a null value past the table grows nothing and calls nothing", 2, false, kErrNone, 0, 0},
        {"input 3 grows the table to 3", 3, true, kErrNone, 3, 1},
        {"an index the map does not know", 7, true, kErrAtomNotFound, 3, 1},
        {"index 0", 0, true, kErrParam, 3, 1},
        {"index -4", -4, true, kErrParam, 3, 1},
    };
    for (const Case& c : cases) {
        Completions done;
        EXPECT_EQ(Feed(h, c.index, c.data ? &layer : nullptr, 2, &done), c.status) << c.what;
        EXPECT_EQ(g->inputRecordCount, c.records) << c.what;
        EXPECT_EQ(done.calls, c.completions) << c.what;
        if (done.calls) {
            // The completion reports kErrNone even where the feed itself returns an error, as for
            // index 7; the caller gets its data back either way.
            EXPECT_EQ(done.status, kErrNone);
            EXPECT_EQ(done.flags, 3);
        }
    }
    // Taken after the feeds because a growing table may move. Input n is record n - 1, so r[2] is
    // input 3, and the two before it were only made to fill the table.
    auto* r = reinterpret_cast<SpriteInputRecord*>(*g->inputRecords);
    EXPECT_EQ(r[0].inputType, 0u);  // not fed yet
    EXPECT_EQ(r[1].inputType, 0u);
    EXPECT_EQ(r[2].inputType, 12u);
    EXPECT_EQ(r[2].objectID, 1);
    // The value -1 is ignored: no completion either.
    Completions done;
    EXPECT_EQ(Feed(h, 3, reinterpret_cast<void*>(intptr_t{-1}), 2, &done), kErrNone);
    EXPECT_EQ(done.calls, 0);
}

TEST_F(SpriteInputs, FedMatricesAreRecordedAndWithdrawn) {
    AddSprite(1, 1);  // at (5, 5) in the sample
    // Input 1 takes a whole matrix, input 2 a 16-bit layer, both for sprite 1.
    MapInput(1, 6, 1);
    MapInput(2, 12, 1);
    ComponentInstance h = Start();
    SpriteGlobals* g = Globals(h);
    ASSERT_EQ(Left(h, 1), Long2Fix(5));
    const MatrixRecord first = Moved(20, 3), second = Moved(30, 4);
    Completions done;
    ASSERT_EQ(Feed(h, 1, &first, sizeof first, &done), kErrNone);
    // The second value moves the sprite to 30 while the container goes on holding the first, 20,
    // as checked below.
    ASSERT_EQ(Feed(h, 1, &second, sizeof second, &done), kErrNone);
    EXPECT_EQ(done.calls, 2);
    EXPECT_EQ(Left(h, 1), Long2Fix(30));
    // The container keeps the first value, in stored form.
    const VYAtom kept = VYFindChildByID(g->modifierInputContainer, kParentAtomIsContainer, 6, 1, nullptr);
    ASSERT_NE(kept, 0);
    Ptr p = nullptr;
    SInt32 n = 0;
    ASSERT_EQ(VYGetAtomDataPtr(g->modifierInputContainer, kept, &n, &p), kErrNone);
    ASSERT_EQ(n, 36);
    // Nine big-endian 32-bit values make the 36 bytes. matrix[2][0] is value 2 * 3 + 0 = 6, at
    // byte 24.
    EXPECT_EQ(static_cast<Fixed>(LoadBE32(p + 24)), Long2Fix(20));
    // Reads the container from the globals on each call, as it may be missing or changed between
    // the checks. The record is a child of the sprite's matrix property with 'twee' as its ID.
    const auto twee = [&] {
        VYAtomContainer c = g->runtimePropertyContainer;
        const VYAtom s = c ? VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, 1, nullptr) : 0;
        return s && VYFindChildByID(c, s, kSpriteMatrixProperty, static_cast<VYAtomID>(FourCC("twee")), nullptr);
    };
    SpriteEntry* e = sprite::EntryByID(g, 1);
    EXPECT_TRUE(twee());
    EXPECT_TRUE(e->flags & 0x40);
    // A short value is refused.
    EXPECT_EQ(Feed(h, 1, &second, 12, &done), kErrParam);
    // Withdrawn: the sample's matrix comes back.
    ASSERT_EQ(Feed(h, 1, nullptr, 0, &done), kErrNone);
    EXPECT_EQ(Left(h, 1), Long2Fix(5));
    EXPECT_FALSE(twee());
    // The entry is looked up again instead of going through e, which was obtained before the
    // withdrawal.
    EXPECT_FALSE(sprite::EntryByID(g, 1)->flags & 0x40);
    EXPECT_EQ(VYFindChildByID(g->modifierInputContainer, kParentAtomIsContainer, 6, 1, nullptr), 0);
    // A fed layer survives a rebuild of the world through the container.
    const SInt16 layer = 9;
    ASSERT_EQ(Feed(h, 2, &layer, 2, &done), kErrNone);
    // Drops the made sprites; the idle makes them again from the sample, so a layer of 9 can only
    // come from the value that was kept.
    sprite::TossSpriteWorld(g);
    SInt32 out = 0;
    ASSERT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
    int32_t shown = 0;
    ASSERT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteLayerProperty, &shown), kErrNone);
    EXPECT_EQ(shown, 9);
}

TEST_F(SpriteInputs, FedEventsQueueOncePerChangeOfType) {
    AddSprite(1, 1);
    MapInput(1, FourCC("evnt"), 1);
    ComponentInstance h = Start();
    SpriteGlobals* g = Globals(h);
    // Lists the queued types in order. No queue counts as empty, and the number of records is the
    // handle's size divided by the size of one.
    const auto queued = [&] {
        std::vector<OSType> out;
        if (!g->eventQueue) return out;
        const auto* r = reinterpret_cast<const SpriteEventRecord*>(*g->eventQueue);
        for (Size i = 0; i < GetHandleSize(g->eventQueue) / static_cast<Size>(sizeof *r); ++i) {
            EXPECT_EQ(r[i].targetSpriteID, 1);
            out.push_back(r[i].eventType);
        }
        return out;
    };
    const OSType a = FourCC("zap!"), b = FourCC("boom");
    ASSERT_EQ(Feed(h, 1, &a, 4, nullptr), kErrNone);
    // The same type again adds nothing; the different one further down does, giving a, b after
    // three feeds.
    ASSERT_EQ(Feed(h, 1, &a, 4, nullptr), kErrNone);
    EXPECT_EQ(queued(), (std::vector<OSType>{a}));
    ASSERT_EQ(Feed(h, 1, &b, 4, nullptr), kErrNone);
    EXPECT_EQ(queued(), (std::vector<OSType>{a, b}));
    EXPECT_TRUE(g->eventsQueued);
}

TEST_F(SpriteInputs, VideoFramesFeedAnImage) {
    AddSprite(1, 2);
    MapInput(1, FourCC("vide"), 2);
    MapInput(2, FourCC("vide"), 9);  // no image 9
    ComponentInstance h = Start();
    SpriteGlobals* g = Globals(h);
    // Frames: 4 x 4 raw 24-bit, one colour each.
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = f.height = 4;
    f.hRes = f.vRes = 72 << 16;
    // 4 * 4 pixels of three bytes.
    f.dataSize = 48;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    ASSERT_EQ(NewImageDescription(f, &d), kErrNone);
    std::vector<UInt8> frame(48, 0x80);
    Completions done;
    // The feed fails, yet its completion still comes once, so the caller can release the frame.
    EXPECT_EQ(Feed(h, 2, frame.data(), 48, &done, 1, reinterpret_cast<Handle>(d)), kErrParam);
    EXPECT_EQ(done.calls, 1);

    // Done only adds to the count, so it is cleared before each feed whose calls are checked.
    done = {};
    ASSERT_EQ(Feed(h, 1, frame.data(), 48, &done, 1, reinterpret_cast<Handle>(d)), kErrNone);
    EXPECT_EQ(done.calls, 1);  // by the decompression
    // This points into the table's handle. The feeds that follow all go to input 1, whose record
    // exists, so none of them has to grow the table and move it.
    auto* r = &reinterpret_cast<SpriteInputRecord*>(*g->inputRecords)[0];
    ASSERT_TRUE(r->ready);
    ASSERT_NE(r->offscreen, nullptr);
    EXPECT_EQ(g->imageInputIndexes[2], 1);
    const GWorldPtr firstWorld = r->offscreen;
    const ImageSequence firstSequence = r->sequence;
    ImageDescriptionFields made{};
    ASSERT_EQ(GetImageDescriptionFields(r->description, &made), kErrNone);
    EXPECT_EQ(made.width, 4);
    EXPECT_EQ(made.height, 4);

    done = {};
    // New pixels under the same seed, 1: the frame must go through the sequence and offscreen
    // already made.
    std::fill(frame.begin(), frame.end(), 0x20);
    ASSERT_EQ(Feed(h, 1, frame.data(), 48, &done, 1, reinterpret_cast<Handle>(d)), kErrNone);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(r->sequence, firstSequence);
    EXPECT_EQ(r->offscreen, firstWorld);
    PixMapHandle pm = GetGWorldPixMap(r->offscreen);
    const UInt8* px = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    // All three colour bytes of the frame are 0x20, so the check does not depend on their order.
    EXPECT_EQ(px[1], 0x20);  // a pixel of the frame (after the alpha byte)

    done = {};
    // The description handle is the same as before; the changed seed alone brings the new
    // sequence.
    ASSERT_EQ(Feed(h, 1, frame.data(), 48, &done, 2, reinterpret_cast<Handle>(d)), kErrNone);
    EXPECT_EQ(done.calls, 1);
    EXPECT_NE(r->sequence, firstSequence);
    EXPECT_EQ(r->descriptionSeed, 2);

    // Withdrawn: the image's own pixels again (this image has data of its own, which wins over a feed).
    done = {};
    ASSERT_EQ(Feed(h, 1, nullptr, 0, &done), kErrNone);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(r->ready);
    ImageDescriptionHandle shown = nullptr;
    ASSERT_EQ(SpriteMediaGetSpriteProperty(h, 1, kSpriteImageDescriptionProperty, &shown), kErrNone);
    // The same handle, not an equal copy: the property gives out the image table's own
    // description, so the test does not dispose of it.
    EXPECT_EQ(shown, g->imageDescriptions[2]);
    DisposeHandle(reinterpret_cast<Handle>(d));
}

}  // namespace
