// The TIFF compressor's settings: the container GetSettings writes, what SetSettings takes and refuses
// (and that a refused container changes nothing but a profile already read), the settings as text, and the
// settings dialog run headless by a responder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/tiff/tiff_compress_routines.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/tiff/tiff_encode_support.h"
#include "tests/support/png_encode_fixture.h"

namespace {

using namespace tiffenc;
using png_test::BE32Bytes;

// Drives one compressor instance through its settings calls and looks at the result from four
// sides. Set hands it an atom container, Get reads back the container it writes, File encodes a
// small image with it, and Text takes the readable form. SetUp opens a new instance for each test,
// but within a test the settings pile up in codec_, so a loop over cases has to reset what it
// changes or swap in a fresh instance.
class TIFFSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec_));
    }
    void TearDown() override {
        // The responder is registered without an instance, and its refCon points at a Person on a
        // test's stack. Clearing it here keeps a later test from calling into a dead object.
        VYSetDialogResponder(nullptr, 0);
        CloseComponent(codec_);
    }
    // The settings as GetSettings writes them: 'tife', 'tifc' and the profile's size (-1: none).
    struct Read {
        // -1 cannot come from an atom's byte, so a missing 'tife' stays apart from a stored 0.
        int tife = -1;
        uint32_t tifc = 0;
        int32_t profile = -1;
        int atoms = 0;
    };
    // Starts from an empty handle that GetSettings fills, then looks up each atom by type and ID
    // 1. An atom that is not there leaves its default in the result, which is how the tests see
    // absence.
    Read Get() {
        Read r;
        Handle h = NewHandle(0);
        EXPECT_EQ(kErrNone, ImageCodecGetSettings(codec_, h));
        // Type 0 matches children of whatever type, so an unexpected extra atom raises the count
        // even though the lookups below would miss it.
        r.atoms = VYCountChildrenOfType(h, kParentAtomIsContainer, 0);
        uint8_t v[4];
        if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, FourCC("tife"), 1, nullptr);
            a && VYCopyAtomDataToPtr(h, a, false, 1, v, nullptr) == kErrNone)
            r.tife = v[0];
        if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, FourCC("tifc"), 1, nullptr);
            a && VYCopyAtomDataToPtr(h, a, false, 4, v, nullptr) == kErrNone)
            r.tifc = LoadBE32(v);
        if (VYAtom a = VYFindChildByID(h, kParentAtomIsContainer, FourCC("iccp"), 1, nullptr)) {
            Ptr p = nullptr;
            // The size lands straight in the result: an 'iccp' atom with no data would read as 0,
            // and -1 stays reserved for no atom.
            EXPECT_EQ(kErrNone, VYGetAtomDataPtr(h, a, &r.profile, &p));
        }
        DisposeHandle(h);
        return r;
    }
    // The container is disposed before the status is returned, so a Get or File that follows sees
    // what the instance took in and not the caller's handle.
    VYStatus Set(const std::vector<SettingAtom>& atoms) {
        Handle h = Container(atoms);
        const VYStatus err = ImageCodecSetSettings(codec_, h);
        DisposeHandle(h);
        return err;
    }
    // The file the instance writes of a small RGB image, as it is set.
    Bytes File() {
        GWorldPtr world = png_test::PatternWorld(32, 6, 4, 3);
        auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
        VYStatus err = kErrNone;
        Bytes file = EncodeOnce(codec_, world, 24, desc, nullptr, 0, &err);
        // A function that returns a value cannot use the ASSERT macros, so a failed encode is
        // recorded here and the caller still gets the bytes.
        EXPECT_EQ(kErrNone, err);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        DisposeGWorld(world);
        return file;
    }
    std::string Text() {
        Handle text = nullptr;
        EXPECT_EQ(kErrNone, ImageCodecGetSettingsAsText(codec_, &text));
        // The length comes from the handle's size; no closing zero is looked for.
        std::string s(*text, *text + GetHandleSize(text));
        DisposeHandle(text);
        return s;
    }
    ComponentInstance codec_ = nullptr;
};

// Five big-endian 32-bit numbers, 20 bytes in all. ThumbnailInfo(1, 2, 2, 24, 6) describes two
// rows of two 3-byte pixels, 6 bytes a row, so 12 bytes of 'tith' go with it.
Bytes ThumbnailInfo(uint32_t version, uint32_t width, uint32_t height, uint32_t depth, uint32_t rowBytes) {
    Bytes b;
    for (uint32_t v : {version, width, height, depth, rowBytes}) {
        const Bytes w = BE32Bytes(v);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}
// The smallest ICC look-alike these tests need: total size at 0, colour space at 16, signature at
// 36, zeros elsewhere. The stored size has to match the buffer, so whoever resizes it must store
// it again.
Bytes Profile() {
    Bytes p(160, 0);
    StoreBE32(p.data(), 160);
    StoreBE32(p.data() + 16, FourCC("RGB "));
    StoreBE32(p.data() + 36, FourCC("acsp"));
    return p;
}

TEST_F(TIFFSettingsTest, FreshInstanceWritesByteOrderAndCompressionOnly) {
    const Read r = Get();
    EXPECT_EQ(0, r.tife);
    EXPECT_EQ(32773u, r.tifc);
    EXPECT_EQ(-1, r.profile);
    // Exactly 'tife' and 'tifc': settings still at their defaults, such as Exif or a thumbnail,
    // add no atom.
    EXPECT_EQ(2, r.atoms);
    EXPECT_EQ(kErrParam, ImageCodecGetSettings(codec_, nullptr));
    const Bytes file = File();
    EXPECT_EQ('M', file[0]);
}

TEST_F(TIFFSettingsTest, ByteOrderAndCompressionTakeOnlyTheirValues) {
    struct Case {
        const char* name;
        std::vector<SettingAtom> atoms;
        // These two are what Get must read back; order and compression are what the written file
        // must show.
        int tife;
        uint32_t tifc;
        char order;
        uint32_t compression;
    };
    const Case cases[] = {
        {"tife 1", {{FourCC("tife"), {1}}}, 1, 32773, 'I', 32773},
        {"tife 2 is ignored", {{FourCC("tife"), {2}}}, 0, 32773, 'M', 32773},
        {"tifc 5 is ignored", {{FourCC("tifc"), BE32Bytes(5)}}, 0, 32773, 'M', 32773},
        {"tifc 1", {{FourCC("tifc"), BE32Bytes(1)}}, 0, 1, 'M', 1},
        {"both", {{FourCC("tife"), {1}}, {FourCC("tifc"), BE32Bytes(1)}}, 1, 1, 'I', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The instance is shared by the cases and an atom that is not given leaves its setting
        // alone, so both are put back first. Without this, "tifc 1" would still see the 'tife' of
        // the first case.
        ASSERT_EQ(kErrNone, Set({{FourCC("tife"), {0}}, {FourCC("tifc"), BE32Bytes(32773)}}));
        // A value outside the accepted ones is still answered with kErrNone; the setting just
        // keeps its old value, as with 'tife' 2, which reads back as 0.
        ASSERT_EQ(kErrNone, Set(c.atoms));
        const Read r = Get();
        EXPECT_EQ(c.tife, r.tife);
        EXPECT_EQ(c.tifc, r.tifc);
        const Bytes file = File();
        EXPECT_EQ(c.order, static_cast<char>(file[0]));
        // Tag 259 is Compression. Find's pointer belongs to the temporary chain, which lives until
        // the end of this statement, so the value is read within it.
        EXPECT_EQ(c.compression, Value(file, *ReadChain(file).at(0).Find(259)));
    }
}

TEST_F(TIFFSettingsTest, ContainersThatChangeNothing) {
    // 1 is not the default, so the one check at the end catches both a container that was applied
    // and a reset to defaults.
    ASSERT_EQ(kErrNone, Set({{FourCC("tife"), {1}}}));
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(codec_, nullptr));
    Handle empty = NewHandle(0);
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(codec_, empty));
    DisposeHandle(empty);
    // Shorter than 16 bytes, and 16 to 19 bytes: too short to hold the root's type at 16.
    for (Size size : {12, 16, 19}) {
        Handle shortOne = NewHandle(size);
        std::memset(*shortOne, 0, static_cast<size_t>(size));
        EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec_, shortOne)) << size;
        DisposeHandle(shortOne);
    }
    Handle notSean = Container({{FourCC("tife"), {0}}});
    // Only the root's type is spoiled; the 'tife' 0 inside stays readable. If it were applied
    // after all, the last check would find 0 instead of 1.
    StoreBE32(reinterpret_cast<uint8_t*>(*notSean) + 16, FourCC("abcd"));
    EXPECT_EQ(kErrParam, ImageCodecSetSettings(codec_, notSean));
    DisposeHandle(notSean);
    EXPECT_EQ(1, Get().tife);
}

TEST_F(TIFFSettingsTest, ProfileReplacedAndRemoved) {
    const Bytes profile = Profile();
    ASSERT_EQ(kErrNone, Set({{FourCC("iccp"), profile}}));
    EXPECT_EQ(static_cast<int32_t>(profile.size()), Get().profile);
    EXPECT_NE(nullptr, ReadChain(File()).at(0).Find(34675));
    // An 'iccp' atom without data takes the profile away, from the settings and from tag 34675 of
    // the next file.
    ASSERT_EQ(kErrNone, Set({{FourCC("iccp"), {}}}));
    EXPECT_EQ(-1, Get().profile);
    EXPECT_EQ(nullptr, ReadChain(File()).at(0).Find(34675));
}

TEST_F(TIFFSettingsTest, ThumbnailsAndRefusals) {
    // 12 bytes, enough for two rows of two pixels. Three rows of 6 need 18, so "fewer bytes than
    // its rows" is refused; width 4 needs 12 bytes a row, so rows of 6 are refused although 2 x 6
    // bytes are there.
    const Bytes pixels(2 * 2 * 3, 0x42);
    struct Case {
        const char* name;
        std::vector<SettingAtom> atoms;
        VYStatus status;
        size_t directories;  // in the file written afterwards
    };
    const Case cases[] = {
        {"titi without tith", {{FourCC("titi"), ThumbnailInfo(1, 2, 2, 24, 6)}}, kErrNone, 1},
        {"titi and tith",
         {{FourCC("titi"), ThumbnailInfo(1, 2, 2, 24, 6)}, {FourCC("tith"), pixels}},
         kErrNone,
         2},
        {"version 2",
         {{FourCC("titi"), ThumbnailInfo(2, 2, 2, 24, 6)}, {FourCC("tith"), pixels}},
         kErrParam,
         1},
        {"depth 32",
         {{FourCC("titi"), ThumbnailInfo(1, 2, 2, 32, 6)}, {FourCC("tith"), pixels}},
         kErrParam,
         1},
        {"fewer bytes than its rows",
         {{FourCC("titi"), ThumbnailInfo(1, 2, 3, 24, 6)}, {FourCC("tith"), pixels}},
         kErrParam,
         1},
        {"rows shorter than width x 3",
         {{FourCC("titi"), ThumbnailInfo(1, 4, 2, 24, 6)}, {FourCC("tith"), pixels}},
         kErrParam,
         1},
        {"jpti 2", {{FourCC("jpti"), BE32Bytes(2)}, {FourCC("jpth"), {0xFF, 0xD8}}}, kErrParam, 1},
        // A JPEG thumbnail goes into a file only with Exif on.
        {"jpti 1, Exif off", {{FourCC("jpti"), BE32Bytes(1)}, {FourCC("jpth"), {0xFF, 0xD8}}}, kErrNone, 1},
        {"jpti 1, Exif on",
         {{FourCC("jpti"), BE32Bytes(1)}, {FourCC("jpth"), {0xFF, 0xD8}}, {FourCC("exif"), {1}}},
         kErrNone,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A thumbnail or Exif switch taken by one case would change the directory count of the
        // next, so each case gets its own instance. It is swapped into codec_ because Set, Get and
        // File work on that member.
        ComponentInstance fresh = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &fresh));
        std::swap(fresh, codec_);
        // A refused container applies nothing, not even the byte order it also holds.
        std::vector<SettingAtom> atoms = c.atoms;
        atoms.push_back({FourCC("tife"), {1}});
        EXPECT_EQ(c.status, Set(atoms));
        EXPECT_EQ(c.status == kErrNone ? 1 : 0, Get().tife);
        const Bytes file = File();
        // A thumbnail shows up as a second directory in the chain; a refused or incomplete one
        // leaves the main image's alone.
        EXPECT_EQ(c.directories, ReadChain(file).size());
        // Swapped back before closing, so that this closes the case's instance and TearDown still
        // closes the fixture's.
        std::swap(fresh, codec_);
        CloseComponent(fresh);
    }
}

TEST_F(TIFFSettingsTest, RefusedContainerKeepsTheProfileItReplaced) {
    ASSERT_EQ(kErrNone, Set({{FourCC("iccp"), Profile()}}));
    Bytes other = Profile();
    // 200 bytes against the first profile's 160: the size alone tells afterwards which one the
    // instance holds.
    other.resize(200);
    StoreBE32(other.data(), 200);
    EXPECT_EQ(kErrParam, Set({{FourCC("iccp"), other},
                              {FourCC("titi"), ThumbnailInfo(3, 1, 1, 24, 3)},
                              {FourCC("tith"), Bytes(3, 0)}}));
    // The thumbnail's version 3 makes the call fail, yet the new profile stays. It is the one
    // setting that a refusal does not hold back.
    EXPECT_EQ(200, Get().profile);
}

TEST_F(TIFFSettingsTest, MetadataThatDoesNotParseIsRefused) {
    struct Case {
        const char* name;
        Bytes flat;
        VYStatus status;
    };
    // Each item is a big-endian size, a type and data, and the size counts its own 8-byte header:
    // 10 means two data bytes. Hence 4 is too small, 40 runs past the 9 bytes given, and two stray
    // bytes cannot even hold another size.
    const Case cases[] = {
        {"one item", {0, 0, 0, 10, 'a', 'l', 'm', 'o', 1, 2}, kErrNone},
        {"an item and the closing zero", {0, 0, 0, 8, 'a', 'b', 'c', 'd', 0, 0, 0, 0}, kErrNone},
        {"empty", {}, kErrNone},
        {"an item past the end", {0, 0, 0, 40, 'a', 'b', 'c', 'd', 1}, kErrBadPublicMovieAtom},
        {"an item shorter than its header", {0, 0, 0, 4, 'a', 'b', 'c', 'd'}, kErrBadPublicMovieAtom},
        {"stray bytes", {0, 0, 0, 8, 'a', 'b', 'c', 'd', 7, 7}, kErrBadPublicMovieAtom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kErrNone, Set({{FourCC("tife"), {0}}}));
        // 'meta' is followed by a good 'tife', so a byte order still at 0 shows that the refusal
        // held back the whole container.
        EXPECT_EQ(c.status, Set({{FourCC("meta"), c.flat}, {FourCC("tife"), {1}}}));
        EXPECT_EQ(c.status == kErrNone ? 1 : 0, Get().tife);
    }
}

TEST_F(TIFFSettingsTest, SettingsAsTextTwoLines) {
    // Each line ends with a carriage return, the last one included, and no line feed.
    EXPECT_EQ("Byte order: big-endian (\"MM\")\rCompression: PackBits\r", Text());
    ASSERT_EQ(kErrNone, Set({{FourCC("tife"), {1}}, {FourCC("tifc"), BE32Bytes(1)}}));
    EXPECT_EQ("Byte order: little-endian (\"II\")\rCompression: none\r", Text());
    EXPECT_EQ(kErrParam, ImageCodecGetSettingsAsText(codec_, nullptr));
}

// A person at the dialog: clicks the items listed, setting the pop-up first when asked.
struct Person {
    std::vector<SInt16> clicks;
    // 0 leaves the pop-up alone; another value is set just before item 5 is clicked.
    SInt16 popUp = 0;
    size_t next = 0;
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* p = reinterpret_cast<Person*>(refCon);
        // Looks at the click about to be given without using it up, because the control must hold
        // its new value before the dialog handles item 5.
        if (p->popUp && p->next < p->clicks.size() && p->clicks[p->next] == 5) {
            VYControlHandle c = nullptr;
            if (GetDialogItemAsControl(dialog, 5, &c) == kErrNone) SetControlValue(c, p->popUp);
        }
        // Once the list runs out the answer is 2, Cancel, so a dialog that keeps asking still
        // ends.
        return p->next < p->clicks.size() ? p->clicks[p->next++] : 2;
    }
};

// A global, since the filter is given no refCon to carry a counter.
int gFilterCalls = 0;
Boolean CountingFilter(DialogRef, EventRecord*, SInt16*) {
    ++gFilterCalls;
    return false;
}

TEST_F(TIFFSettingsTest, DialogOkStoresCancelLeavesEverything) {
    struct Case {
        const char* name;
        std::vector<SInt16> clicks;
        SInt16 popUp;
        bool responder;
        int tife;
        uint32_t tifc;
        // True when the caller's container must be rewritten, false when it must keep its bytes.
        bool handleWritten;
    };
    // Item 1 is OK, 2 Cancel, 3 flips the byte order and 5 is the compression pop-up, whose value
    // 1 means none. In {3, 3, 1} the order goes 0, 1, 0 and OK stores 0.
    const Case cases[] = {
        {"byte order twice, OK", {3, 3, 1}, 0, true, 0, 32773, true},
        {"byte order, OK", {3, 1}, 0, true, 1, 32773, true},
        {"no compression, OK", {5, 1}, 1, true, 0, 1, true},
        {"item 4 does nothing", {4, 1}, 0, true, 0, 32773, true},
        {"changes, then Cancel", {3, 5, 2}, 1, true, 0, 32773, false},
        {"no responder", {}, 0, false, 0, 32773, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kErrNone, Set({{FourCC("tife"), {0}}, {FourCC("tifc"), BE32Bytes(32773)}}));
        Person person{c.clicks, c.popUp};
        VYSetDialogResponder(c.responder ? Person::Answer : nullptr, reinterpret_cast<RefConType>(&person));
        Handle settings = Container({{FourCC("tife"), {0}}});
        // A copy, because the call may rewrite the handle itself.
        const Bytes before(*settings, *settings + GetHandleSize(settings));
        gFilterCalls = 0;
        EXPECT_EQ(kErrNone, ImageCodecRequestSettings(codec_, settings, nullptr, CountingFilter));
        // The caller's filter must run in each case, even with no responder, where the dialog ends
        // with nothing changed.
        EXPECT_GT(gFilterCalls, 0);
        const Read r = Get();
        EXPECT_EQ(c.tife, r.tife);
        EXPECT_EQ(c.tifc, r.tifc);
        const Bytes after(*settings, *settings + GetHandleSize(settings));
        if (c.handleWritten) {
            Handle mine = NewHandle(0);
            ASSERT_EQ(kErrNone, ImageCodecGetSettings(codec_, mine));
            // After OK the caller's handle equals GetSettings byte for byte. It went in with
            // 'tife' alone, so 'tifc' must have been added.
            EXPECT_EQ(Bytes(*mine, *mine + GetHandleSize(mine)), after);
            DisposeHandle(mine);
        } else {
            EXPECT_EQ(before, after);
        }
        DisposeHandle(settings);
        // person dies at the end of this pass, and the responder still holds its address.
        VYSetDialogResponder(nullptr, 0);
    }
}

// The dialog starts from the caller's settings, not only the instance's.
TEST_F(TIFFSettingsTest, DialogStartsFromTheGivenSettings) {
    // Only OK is clicked. The instance still has its defaults, 0 and 32773, so the values read
    // back below can only have come from the container passed in.
    Person person{{1}, 0};
    VYSetDialogResponder(Person::Answer, reinterpret_cast<RefConType>(&person));
    Handle settings = Container({{FourCC("tife"), {1}}, {FourCC("tifc"), BE32Bytes(1)}});
    EXPECT_EQ(kErrNone, ImageCodecRequestSettings(codec_, settings, nullptr, nullptr));
    DisposeHandle(settings);
    const Read r = Get();
    EXPECT_EQ(1, r.tife);
    EXPECT_EQ(1u, r.tifc);
}

}  // namespace
