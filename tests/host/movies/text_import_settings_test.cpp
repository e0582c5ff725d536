// The host's text importer ('eat '/'TEXT'/'text'), a provider of text settings: imports refused
// (-2009), settings through its container both ways, the text sample description they make, and its
// dialog (typed values kept by OK, nothing by Cancel: -128).
#include <gtest/gtest.h>

#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// A 'text' settings atom: font 3, bold, size 18, red on blue, justification 0 (left), flags 0x40,
// box 0 0 60 400.
VYAtomContainer Settings(SInt16 size = 18) {
    // The 34 bytes are packed big-endian fields: font at 0, face byte at 2, size at 4, text colour
    // at 6, background at 12, justification at 18, flags at 22, box at 26. Whatever isn't stored
    // below stays 0, such as the green words of both colours and the box's top and left.
    uint8_t b[34] = {};
    StoreBE16(b, 3);
    b[2] = 1;
    StoreBE16(b + 4, static_cast<UInt16>(size));
    // Each colour is three 16-bit words in red, green, blue order, so offset 6 is the text's red
    // and offset 16, four bytes into the background, is its blue.
    StoreBE16(b + 6, 0xFFFF);
    StoreBE16(b + 16, 0xFFFF);
    StoreBE32(b + 18, 0);
    StoreBE32(b + 22, 0x40);
    StoreBE16(b + 30, 60);
    StoreBE16(b + 32, 400);
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    // The checks are EXPECT because an ASSERT returns without a value and can't be used in a
    // function that returns one. The caller owns the container and disposes it.
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("text"), 1, 0, sizeof b, b, nullptr), kErrNone);
    return c;
}

// Opens the importer for the length of one test. A constructor can't hold an ASSERT either, so a
// failed open leaves ci null and each test checks t.ci before it goes on.
struct Importer {
    ComponentInstance ci = nullptr;
    Importer() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        const ComponentDescription d{kMovieImportType, FourCC("TEXT"), FourCC("text"), 0, 0};
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    }
    ~Importer() { CloseComponent(ci); }
};

// Copies the handle's whole contents, so comparing two results compares their sizes as well as
// their bytes.
std::vector<uint8_t> Bytes(Handle h) {
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    return std::vector<uint8_t>(p, p + GetHandleSize(h));
}

}  // namespace

TEST(TextImportSettings, ImportsAreRefused) {
    Importer t;
    ASSERT_TRUE(t.ci);
    Movie movie = NewMovie(0);
    Handle data = NewHandleClear(4);
    Track used = nullptr;
    // The two calls pass different flags, create-track here and none below, and both must be
    // refused.
    EXPECT_EQ(MovieImportHandle(t.ci, data, movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack, nullptr),
              kErrInvalidTrack);
    EXPECT_EQ(MovieImportDataRef(t.ci, data, FourCC("hndl"), movie, nullptr, &used, 0, nullptr, 0, nullptr),
              kErrInvalidTrack);
    // The refusal must come before anything is added to the movie: no track may be left behind.
    EXPECT_EQ(GetMovieTrackCount(movie), 0);
    DisposeHandle(data);
    DisposeMovie(movie);
}

// The container given comes back byte for byte, and the description holds the same values where the
// text media handler reads them.
TEST(TextImportSettings, ContainerAndDescription) {
    Importer t;
    ASSERT_TRUE(t.ci);
    VYAtomContainer given = Settings();
    ASSERT_EQ(MovieImportSetSettingsFromAtomContainer(t.ci, given), kErrNone);
    VYAtomContainer back = nullptr;
    ASSERT_EQ(MovieImportGetSettingsAsAtomContainer(t.ci, &back), kErrNone);
    // The comparison takes in the atom's header as well as its 34 bytes, so the type, the id and
    // the layout must all survive the round trip.
    EXPECT_EQ(Bytes(back), Bytes(given));
    Handle d = nullptr;
    OSType type = 0;
    ASSERT_EQ(MovieImportGetSampleDescription(t.ci, &d, &type), kErrNone);
    EXPECT_EQ(type, kTextMediaType);
    // An ASSERT, since the reads below use fixed offsets and would run past a shorter handle.
    ASSERT_EQ(GetHandleSize(d), static_cast<Size>(kTextDescFixedSize));
    const auto* b = reinterpret_cast<const uint8_t*>(*d);
    EXPECT_EQ(LoadBE32(b + kTextDescSize), kTextDescFixedSize);
    EXPECT_EQ(LoadBE32(b + kTextDescFormat), kTextMediaType);
    EXPECT_EQ(LoadBE32(b + kTextDescDisplayFlags), 0x40u);
    EXPECT_EQ(LoadBE32(b + kTextDescJustification), 0u);
    EXPECT_EQ(LoadBE16(b + kTextDescBackground + 4), 0xFFFF);  // blue
    // A box is top, left, bottom, right in 16-bit words, so +4 is the bottom (60) and +6 the right
    // (400).
    EXPECT_EQ(LoadBE16(b + kTextDescDefaultBox + 4), 60);
    EXPECT_EQ(LoadBE16(b + kTextDescDefaultBox + 6), 400);
    // Style fields are found by adding two offsets: the default style's place in the description
    // and the field's place in that style record.
    EXPECT_EQ(LoadBE16(b + kTextDescDefaultStyle + kScrpSTFont), 3);
    EXPECT_EQ(b[kTextDescDefaultStyle + kScrpSTFace], 1);
    EXPECT_EQ(LoadBE16(b + kTextDescDefaultStyle + kScrpSTSize), 18);
    EXPECT_EQ(LoadBE16(b + kTextDescDefaultStyle + kScrpSTColor), 0xFFFF);  // red
    // A container without the atom, or with a short one, changes nothing.
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(MovieImportSetSettingsFromAtomContainer(t.ci, empty), kErrNone);
    // The same container now gets a 'text' atom of 4 bytes where 34 are needed. A missing atom is
    // accepted and a short one is an error, but neither may touch the settings held.
    ASSERT_EQ(VYInsertChild(empty, kParentAtomIsContainer, FourCC("text"), 1, 0, 4, "abcd", nullptr), kErrNone);
    EXPECT_NE(MovieImportSetSettingsFromAtomContainer(t.ci, empty), kErrNone);
    VYAtomContainer again = nullptr;
    ASSERT_EQ(MovieImportGetSettingsAsAtomContainer(t.ci, &again), kErrNone);
    EXPECT_EQ(Bytes(again), Bytes(given));
    // Atom containers are handles here, so one loop releases them together with the sample
    // description.
    for (Handle h : {given, back, d, empty, again}) DisposeHandle(h);
}

TEST(TextImportSettings, Dialog) {
    // Each script first empties a field with one backspace per digit that Settings() put there,
    // three for 400 and two for 18, then types the new value. Changing those defaults means
    // changing the scripts.
    const struct {
        const char* steps;
        VYStatus status;
        // The box's left is 0, so a typed width of 500 shows up as a right edge of 500.
        UInt16 size, right;
    } cases[] = {
        // Items: 4 font, 6 size, 8 box width, 10 box height, 11 centred.
        {"down item 8\nkey backspace\nkey backspace\nkey backspace\ntype 500\nok\n", kErrNone, 18, 500},
        {"down item 6\nkey backspace\nkey backspace\ntype 24\ncancel\n", kErrUserCanceled, 18, 400},
        {"down item 6\nkey backspace\nkey backspace\ntype 999\nok\n", kErrNone, 18, 400},  // out of range: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // A new importer for each case keeps the 500 accepted by the first from reaching the next
        // ones, which expect 400.
        Importer t;
        ASSERT_TRUE(t.ci);
        VYAtomContainer given = Settings();
        ASSERT_EQ(MovieImportSetSettingsFromAtomContainer(t.ci, given), kErrNone);
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(c.steps, &script, &error), kErrNone) << error;
        // The dialog takes its events from the installed script, so this must come before the
        // dialog runs.
        VYSetDialogScript(script);
        Boolean canceled = false;
        EXPECT_EQ(MovieImportDoUserDialog(t.ci, nullptr, nullptr, &canceled), c.status);
        // Cancelling is reported twice, in the status and in the flag, and the two must agree.
        EXPECT_EQ(canceled != 0, c.status == kErrUserCanceled);
        // Uninstalled before it is disposed, so that no pointer to a freed script stays behind.
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        Handle d = nullptr;
        ASSERT_EQ(MovieImportGetSampleDescription(t.ci, &d, nullptr), kErrNone);
        const auto* b = reinterpret_cast<const uint8_t*>(*d);
        // Both values are checked in every case, which also shows that editing one field leaves
        // the other alone.
        EXPECT_EQ(LoadBE16(b + kTextDescDefaultStyle + kScrpSTSize), c.size);
        EXPECT_EQ(LoadBE16(b + kTextDescDefaultBox + 6), c.right);
        DisposeHandle(d);
        DisposeHandle(given);
    }
}
