// A movie file's sprite track for the handler's tests: a key sample with two tiny images, sprites added
// to it with their events, behaviours and handling sprites, then the handler after its first idle.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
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
#include "tests/support/temp_dir.h"

namespace sprite_test {

// The cast is unchecked, so the instance must be one whose storage is a SpriteGlobals.
inline SpriteGlobals* Globals(ComponentInstance h) { return static_cast<SpriteGlobals*>(GetComponentInstanceStorage(h)); }

// The caller owns the container. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the pointer returned may be null.
inline VYAtomContainer NewSample() {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    return c;
}

// Atom data is stored big-endian, so the value is converted here whatever the order of the
// machine.
inline void Word(UInt8* p, SInt32 v) { StoreBE32(p, static_cast<UInt32>(v)); }

// An 'actn' with its action code under parent.
inline void AddAction(VYAtomContainer c, VYAtom parent, SInt32 code) {
    // The action atom has no data of its own: the code lives in its 'whic' child with ID 1, and
    // Codes looks it up by that same type and ID.
    VYAtom a = 0;
    ASSERT_EQ(VYInsertChild(c, parent, FourCC("actn"), 0, 0, 0, nullptr, &a), kErrNone);
    UInt8 w[4];
    Word(w, code);
    ASSERT_EQ(VYInsertChild(c, a, FourCC("whic"), 1, 0, 4, w, nullptr), kErrNone);
}

// The action codes under the answer's atom, in order.
inline std::vector<SInt32> Codes(VYAtomContainer c, VYAtom parent) {
    // A null container gives an empty list. Atom indexes count from one, hence the loop from 1 up
    // to and including n.
    std::vector<SInt32> out;
    if (!c) return out;
    const int16_t n = VYCountChildrenOfType(c, parent, FourCC("actn"));
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom a = VYFindChildByIndex(c, parent, FourCC("actn"), i, nullptr);
        const VYAtom w = VYFindChildByID(c, a, FourCC("whic"), 1, nullptr);
        UInt8 b[4] = {};
        VYCopyAtomDataToPtr(c, w, false, 4, b, nullptr);
        out.push_back(static_cast<SInt32>(LoadBE32(b)));
    }
    return out;
}

// The fixture works in a fixed order. SetUp opens the media edit and puts the images in key_, the
// test then adds sprites, events and properties to key_, and Finish writes key_ as the sample and
// closes the edit. Whatever the sample should hold must therefore be in key_ before Finish is
// called.
class SpriteKeyTrack : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(VYNewFileURLDataRef(dir_.Join("actions.mov").c_str(), &ref_), kErrNone);
        ASSERT_EQ(CreateMovieStorage(ref_, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage_, &movie_),
                  kErrNone);
        // A Rect is top, left, bottom, right, so this is 80 wide and 60 high, the same as the
        // track below.
        const Rect bounds{0, 0, 60, 80};
        ASSERT_EQ(VYNewGWorld(&destination_, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
        track_ = NewMovieTrack(movie_, Long2Fix(80), Long2Fix(60), 0);
        ASSERT_NE(track_, nullptr);
        // The media uses the movie file itself as its data reference, so sample data goes to the
        // file that storage_ has open. With 600 units a second, the 100-unit sample of Finish
        // lasts a sixth of a second.
        media_ = NewTrackMedia(track_, kSpriteMediaSubType, 600, ref_, FourCC("url "));
        ASSERT_NE(media_, nullptr);
        ASSERT_EQ(BeginMediaEdits(media_), kErrNone);
        key_ = NewSample();
        // Two tiny images: 1 is 4 x 4, 2 is 2 x 2 (raw 24-bit).
        for (int i = 1; i <= 2; ++i) {
            const int side = i == 1 ? 4 : 2;
            ImageDescriptionFields f{};
            f.cType = FourCC("raw ");
            f.width = f.height = static_cast<int16_t>(side);
            f.hRes = f.vRes = 72 << 16;
            // Three bytes a pixel without row padding: 48 bytes for the 4 x 4 image and 12 for the
            // 2 x 2 one. Each byte is 40 in the first and 80 in the second.
            f.dataSize = side * side * 3;
            f.frameCount = 1;
            f.depth = 24;
            f.clutID = -1;
            ImageDescriptionHandle d = nullptr;
            ASSERT_EQ(NewImageDescription(f, &d), kErrNone);
            std::vector<UInt8> pixels(static_cast<size_t>(f.dataSize), static_cast<UInt8>(40 * i));
            ASSERT_EQ(AddCompressedImageToKeyFrameSample(key_, d, f.dataSize, pixels.data(), static_cast<SInt16>(i),
                                                         nullptr, nullptr),
                      kErrNone);
            DisposeHandle(reinterpret_cast<Handle>(d));
        }
    }
    // An ASSERT that fails in SetUp leaves later members null and TearDown still runs, hence the
    // guards on the storage and the movie.
    void TearDown() override {
        VYDisposeAtomContainer(key_);
        if (storage_) CloseMovieStorage(storage_);
        if (movie_) DisposeMovie(movie_);
        DisposeHandle(ref_);
        DisposeGWorld(destination_);
    }
    // A sprite showing `image`, at a place of its own.
    VYAtom AddSprite(SInt32 id, SInt16 image) {
        // The properties are collected in a container of their own, which is then added to key_
        // under the sprite's ID. The returned atom belongs to key_, so the temporary can go first.
        VYAtomContainer sprite = NewSample();
        const SInt16 visible = 1;
        const Point at{static_cast<int16_t>(id * 5), static_cast<int16_t>(id * 5)};
        EXPECT_EQ(SetSpriteData(sprite, &at, &visible, nullptr, &image, nullptr, nullptr, nullptr), kErrNone);
        EXPECT_EQ(AddSpriteToSample(key_, sprite, id), kErrNone);
        VYDisposeAtomContainer(sprite);
        return SpriteAtom(id);
    }
    // The lookup is repeated on each call, so no helper holds on to an atom across another
    // helper's inserts.
    VYAtom SpriteAtom(SInt32 id) { return VYFindChildByID(key_, kParentAtomIsContainer, kSpriteAtomType, id, nullptr); }
    // The 'evnt' of a sprite for a type (made when missing).
    VYAtom Event(SInt32 id, OSType type) {
        // The event type serves as the atom's ID, so repeated calls for one sprite and type return
        // the same atom and their actions gather in it.
        VYAtom s = SpriteAtom(id);
        VYAtom e = VYFindChildByID(key_, s, kSpriteEventAtomType, static_cast<VYAtomID>(type), nullptr);
        if (!e) {
            EXPECT_EQ(VYInsertChild(key_, s, kSpriteEventAtomType, static_cast<VYAtomID>(type), 0, 0, nullptr, &e),
                      kErrNone);
        }
        return e;
    }
    // `array` is the type of the atom to add, and `states` must hold at least four values, because
    // exactly four are read without a size check. They become 16 big-endian bytes.
    void Behaviours(SInt32 id, OSType array, std::vector<SInt32> states) {
        VYAtom s = SpriteAtom(id);
        VYAtom b = VYFindChildByIndex(key_, s, kSpriteBehaviorsAtomType, 1, nullptr);
        if (!b) {
            ASSERT_EQ(VYInsertChild(key_, s, kSpriteBehaviorsAtomType, 1, 0, 0, nullptr, &b), kErrNone);
        }
        UInt8 bytes[16];
        for (int i = 0; i < 4; ++i) Word(bytes + 4 * i, states[static_cast<size_t>(i)]);
        ASSERT_EQ(VYInsertChild(key_, b, array, 1, 0, 16, bytes, nullptr), kErrNone);
    }
    void HandledBy(SInt32 id, SInt32 handler) {
        UInt8 w[4];
        Word(w, handler);
        ASSERT_EQ(VYInsertChild(key_, SpriteAtom(id), kSpriteActionHandlingSpriteIDProperty, 1, 0, 4, w, nullptr),
                  kErrNone);
    }
    // The edit has to end before the media goes into the track, and the handler needs its GWorld
    // before it is idled. The rate 0x10000 is 1.0 in 16.16 fixed point, and the idle at time 0
    // falls inside the sample.
    ComponentInstance Finish() {
        EXPECT_EQ(AddSpriteSampleToMedia(media_, key_, 100, true, nullptr), kErrNone);
        EXPECT_EQ(EndMediaEdits(media_), kErrNone);
        EXPECT_EQ(InsertMediaIntoTrack(track_, 0, 0, GetMediaDuration(media_), 0x10000), kErrNone);
        ComponentInstance h = GetMediaHandler(media_);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(MediaSetGWorld(h, destination_, nullptr), kErrNone);
        SInt32 out = 0;
        EXPECT_EQ(MediaIdle(h, 0, 0, &out, nullptr), kErrNone);
        return h;
    }
    // The codes the event answers for a sprite; "none" as {-1} when there is no container.
    std::vector<SInt32> Answer(ComponentInstance h, OSType type, SInt32 id) {
        SpriteEventRecord e{};
        e.version = 2;
        e.eventType = type;
        VYAtomContainer c = nullptr;
        // Starting from 7 makes an atom of 0 recognisable as the handler's own answer; 0 then
        // means that the actions sit directly under the container. An empty list is a container
        // without actions, unlike {-1}.
        VYAtom a = 7;
        EXPECT_EQ(SpriteMediaGetSpriteActionsForVYEvent(h, &e, id, &c, &a), kErrNone);
        if (!c) return {-1};
        std::vector<SInt32> codes = Codes(c, a ? a : kParentAtomIsContainer);
        VYDisposeAtomContainer(c);
        return codes;
    }

    // Members are destroyed after TearDown has run, so the movie file is closed before its
    // directory goes.
    ScopedTempDir dir_;
    Handle ref_ = nullptr;
    DataHandler storage_ = nullptr;
    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
    GWorldPtr destination_ = nullptr;
    VYAtomContainer key_ = nullptr;
};

}  // namespace sprite_test
