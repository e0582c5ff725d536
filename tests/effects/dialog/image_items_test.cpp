// Picture and image items of the standard parameter dialog: separators, pictures drawn from memory, and
// drops: ImageMagick's PNG and PICT files on a picture item (the importer's picture stored and drawn fitted
// in the well, against ImageMagick's own -resize), the same file refused by a text field, text dropped on
// an unfocused field, atom files and trees on an atom item, and the refusals.
#include "effects/dialog/image_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/description_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

Bytes ContainerBytes(VYAtomContainer c) {
    return Bytes(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
}

constexpr OSType kAtomFileType = FourCC("tatm");

VYAtom Add(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
    VYAtom a = 0;
    EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, int32_t(data.size()), data.empty() ? nullptr : data.data(), &a),
              kErrNone);
    return a;
}
void Item(VYAtomContainer c, VYAtomID id, const char* valueType, const std::string& name, const char* kind,
          uint32_t flags, OSType dataType, const Bytes& range, const Bytes& dflt = {}) {
    Bytes t = Cat({BE32(FC(valueType)), BE32(1), BE32(kVYParamTypeNotInterpolated)});
    t.push_back(uint8_t(name.size()));
    t.insert(t.end(), name.begin(), name.end());
    t.resize(kVYParamItemTypeBytes, 0);
    Add(c, 0, kVYParamTypeAtom, id, t);
    Add(c, 0, kVYParamBehaviourAtom, id, Cat({BE32(FC(kind)), BE32(flags)}));
    if (dataType) Add(c, 0, kVYParamDataAtom, id, BE32(dataType));
    if (!range.empty()) Add(c, 0, kVYParamRangeAtom, id, range);
    if (!dflt.empty()) Add(c, 0, kVYParamDefaultAtom, id, dflt);
}

// A picture of one frame and no drawing (header, version 2, end), of the given frame.
Bytes Picture(SInt16 width, SInt16 height) {
    Bytes p(10, 0);
    StoreBE16(p.data() + 6, uint16_t(height));
    StoreBE16(p.data() + 8, uint16_t(width));
    const Bytes rest = {0x00, 0x11, 0x02, 0xFF, 0x00, 0xFF};
    p.insert(p.end(), rest.begin(), rest.end());
    StoreBE16(p.data(), uint16_t(p.size()));
    return p;
}

FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone) << path;
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone) << path;
    return spec;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ImageItems : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        static const bool warmed = [this] {
            VYAtomContainer d = nullptr;
            VYNewAtomContainer(&d);
            Item(d, 1, "none", "Label", "stat", 0, 0, {});
            VYParameterDialog warm = nullptr;
            const bool built =
                ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            VYDisposeAtomContainer(d);
            return built;
        }();
        ASSERT_TRUE(warmed);
        VYSetGestalt(FourCC("drag"), 1);
        VYNewAtomContainer(&values);
        VYNewAtomContainer(&description);
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    void TearDown() override {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        VYClearDragTarget();
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        VYDisposeAtomContainer(values);
        VYDisposeAtomContainer(description);
        CloseComponent(base);
        VYResetHostSettings();
    }
    // A picture item, a text field and an atom item accepting 'tatm' files.
    void Build() {
        Item(description, 1, "pict", "Picture", "imag", 0, kVYParamDataImage, Cat({BE32(0), BE32(0), BE32(0)}),
             BE32(0x00FF00FF));
        Item(description, 2, "text", "Words", "edit", 0, kVYParamDataText, Cat({BE32(40), BE32(1)}));
        Item(description, 3, "atmi", "Atoms", "imag", 0, kVYParamDataImage,
             Cat({BE32(1), BE32(kAtomFileType), BE32(0)}));
        Item(description, 4, "othr", "Other", "edit", 0, kVYParamDataText, Cat({BE32(40), BE32(1)}));
        const VYAtom atoms = Add(values, 0, FC("atmi"), 1);
        Add(values, atoms, FourCC("PICT"), 1, BE32(7));
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, description, values, 0, nullptr, 0, &record), kErrNone);
        picture = Main(1);
        text = Main(2);
        atomItem = Main(3);
        ASSERT_GT(picture, 0);
        ASSERT_GT(text, 0);
        ASSERT_GT(atomItem, 0);
    }
    SInt16 Main(VYAtomID id) const { return SInt16(VYParamBookkept(record->description, FC("atom"), id)); }
    Rect Box(SInt16 item) const {
        Rect r{};
        VYGetDialogItem(record->dialog, item, nullptr, &r, nullptr);
        return r;
    }
    Point GlobalMiddle(SInt16 item) const {
        const Rect r = Box(item);
        Point p{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)};
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPortWindowPort(GetDialogWindow(record->dialog));
        LocalToGlobal(&p);
        SetPort(saved);
        return p;
    }
    // A drag of one item with the flavours given, dropped on a dialog item: the receive status and the
    // highlight the dialog showed.
    VYStatus Drop(SInt16 onItem, const std::vector<std::pair<FlavorType, Bytes>>& flavours,
                  VYDragHiliteRecord* hilite = nullptr) {
        DragRef drag = nullptr;
        EXPECT_EQ(NewDrag(&drag), kErrNone);
        for (const auto& [type, data] : flavours)
            EXPECT_EQ(AddDragItemFlavor(drag, 1, type, data.data(), Size(data.size()), 0), kErrNone);
        const Point at = GlobalMiddle(onItem);
        VYSetDragTarget(GetDialogWindow(record->dialog), &at, 1, nullptr);
        const VYStatus status = TrackDrag(drag, nullptr, nullptr);
        if (hilite) *hilite = VYGetDragHilite(drag);
        DisposeDrag(drag);
        return status;
    }
    static Bytes FileFlavour(const std::string& path, OSType type) {
        HFSFlavor f{};
        f.fileType = type;
        f.fileSpec = SpecOf(path);
        const auto* p = reinterpret_cast<const uint8_t*>(&f);
        return Bytes(p, p + sizeof f);
    }
    Bytes UserData(SInt16 item) const {
        return AtomBytes(record->description,
                         VYFindChildByID(record->description, 0, kVYParamDialogUserAtom, item, nullptr));
    }
    // The window's pixels of a rectangle as RGB.
    std::vector<uint8_t> Pixels(const Rect& r) const {
        PixMapHandle pm = GetPortPixMap(GetWindowPort(GetDialogWindow(record->dialog)));
        const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        const long rowBytes = (*pm)->rowBytes & 0x3FFF;
        std::vector<uint8_t> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint8_t* px = base + (y - (*pm)->bounds.top) * rowBytes + (x - (*pm)->bounds.left) * 4;
                out.insert(out.end(), {px[1], px[2], px[3]});
            }
        return out;
    }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer values = nullptr, description = nullptr;
    SInt16 picture = 0, text = 0, atomItem = 0;
    size_t handles = 0, ptrs = 0;
};

// Separators are one pixel across their smaller side, grey or black.
TEST(ImageItemGeometry, SeparatorsAndFitting) {
    struct Case {
        Rect box, line;
    };
    const std::vector<Case> cases = {
        {{10, 20, 20, 220}, {10, 20, 11, 220}},  // 200 x 10: 1 high
        {{10, 20, 90, 23}, {10, 20, 90, 21}},    // 3 x 80: 1 wide
        {{0, 0, 5, 5}, {0, 0, 5, 1}},            // square: 1 wide
    };
    for (const Case& c : cases) {
        const Rect got = VYParamSeparatorRect(c.box);
        EXPECT_TRUE(EqualRect(&got, &c.line)) << got.top << " " << got.left << " " << got.bottom << " " << got.right;
    }
    // Fitting keeps the aspect and centres: 152 x 82 into 76 x 41 halves exactly; a wide picture in a tall
    // box is as wide as the box.
    const Rect into{102, 202, 143, 278};
    const Rect half = VYParamFitRect(Rect{0, 0, 82, 152}, into);
    EXPECT_TRUE(EqualRect(&half, &into));
    const Rect wide = VYParamFitRect(Rect{0, 0, 10, 100}, Rect{0, 0, 100, 50});
    EXPECT_EQ(wide.right - wide.left, 50);
    EXPECT_EQ(wide.bottom - wide.top, 5);
    EXPECT_EQ(wide.top, 47);
}

TEST_F(ImageItems, SeparatorsDrawOnePixelAcross) {
    Item(description, 1, "none", "Rule", "line", kVYParamBehaviourGray, 0, {});
    ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, description, values, 0, nullptr, 0, &record), kErrNone);
    const SInt16 line = SInt16(record->baseItemCount + 1);
    for (const Rect box : {Rect{30, 20, 40, 220}, Rect{30, 20, 110, 23}}) {
        VYSetDialogItem(record->dialog, line, kDialogItemUser, &box);
        VYClearDrawnRecords();
        SetPortWindowPort(GetDialogWindow(record->dialog));
        GrayLineUserItem(record->dialog, line);
        const auto& drawn = VYGetDrawnRecords();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].kind, VYDrawnRecord::kGrayFrame);
        const Rect expected = VYParamSeparatorRect(box);
        EXPECT_TRUE(EqualRect(&drawn[0].box, &expected));
    }
}

// Themed, a separator is a theme separator, dimmed while its window is not highlighted.
TEST_F(ImageItems, ThemedSeparatorsAreThemeSeparators) {
    VYSetGestalt(FourCC("appr"), 1);
    Item(description, 1, "none", "Rule", "line", kVYParamBehaviourGray, 0, {});
    ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, description, values, 0, nullptr, 0, &record), kErrNone);
    const SInt16 line = SInt16(record->baseItemCount + 1);
    const Rect box{30, 20, 40, 220};
    VYSetDialogItem(record->dialog, line, kDialogItemUser, &box);
    SetPortWindowPort(GetDialogWindow(record->dialog));
    for (const bool hilited : {true, false}) {
        HiliteWindow(GetDialogWindow(record->dialog), hilited);
        VYClearDrawnRecords();
        GrayLineUserItem(record->dialog, line);
        const auto& drawn = VYGetDrawnRecords();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].kind, VYDrawnRecord::kSeparator);
        EXPECT_EQ(drawn[0].dimmed, !hilited);
        const Rect expected = VYParamSeparatorRect(box);
        EXPECT_TRUE(EqualRect(&drawn[0].box, &expected));
    }
    HiliteWindow(GetDialogWindow(record->dialog), true);
    VYSetGestalt(FourCC("appr"), 0);
}
// A click on the picture item lets the person choose a file of the picture type ('vyif'): the script's
// choice of ImageMagick's PNG is stored as the importer's picture; one of another type, one naming no
// file and no choice at all store nothing.
TEST_F(ImageItems, AClickOnThePictureItemChoosesAFile) {
    Build();
    const std::string png = TestDataPath("/effects/dialog/drop.png");
    struct Case {
        std::string script;
        bool stored;
    } cases[] = {
        {"", false},
        {"choose " + png + " PNGf\n", false},
        {"choose /no/such/file.png vyif\n", false},
        {"choose " + png + " vyif\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(c.script, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        const Bytes before = UserData(picture);
        EventRecord down{kMouseDown, 0, 0, GlobalMiddle(picture), 0};
        ImageCodecIsStandardParameterDialogEvent(base, &down, record);
        EXPECT_EQ(VYDialogScriptStepsTaken(script), VYDialogScriptStepCount(script)) << "the chooser takes its step";
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        const Bytes stored = UserData(picture);
        EXPECT_EQ(stored != before, c.stored);
        if (c.stored) {
            ASSERT_GT(stored.size(), 10u);
            EXPECT_EQ(LoadBE16(stored.data() + 6) - LoadBE16(stored.data() + 2), 82);
            EXPECT_EQ(LoadBE16(stored.data() + 8) - LoadBE16(stored.data() + 4), 152);
        }
    }
}

// What a window's receive handler was given.
struct Taken {
    std::vector<std::pair<FlavorType, Bytes>> flavours;
};
VYStatus TakeDrop(WindowRef, void* refCon, DragRef drag) {
    auto* t = static_cast<Taken*>(refCon);
    DragItemRef item = 0;
    GetDragItemReferenceNumber(drag, 1, &item);
    UInt16 count = 0;
    CountDragItemFlavors(drag, item, &count);
    for (UInt16 f = 1; f <= count; ++f) {
        FlavorType type = 0;
        GetFlavorType(drag, item, f, &type);
        Size size = 0;
        GetFlavorDataSize(drag, item, type, &size);
        Bytes b(static_cast<size_t>(size));
        GetFlavorData(drag, item, type, b.data(), &size, 0);
        t->flavours.emplace_back(type, b);
    }
    return kErrNone;
}

// With drag support, a press on the picture item that moves drags its picture out: the window's title as
// 'clnm' and the stored picture as 'PICT', received by another window.
TEST_F(ImageItems, APressThatMovesDragsThePictureOut) {
    Build();
    const std::string png = TestDataPath("/effects/dialog/drop.png");
    HFSFlavor f{};
    f.fileType = FourCC("PNGf");
    f.fileSpec = SpecOf(png);
    const auto* fp = reinterpret_cast<const uint8_t*>(&f);
    ASSERT_EQ(Drop(picture, {{kDragFlavorTypeHFS, Bytes(fp, fp + sizeof f)}}), kErrNone);
    const Bytes stored = UserData(picture);
    ASSERT_GT(stored.size(), 10u);
    Handle none = NewHandleClear(2);  // an item list of no items
    DialogRef other = VYNewDialogFromItems(none);
    DisposeHandle(none);
    ASSERT_NE(other, nullptr);
    MoveWindow(GetDialogWindow(other), 700, 500, false);
    ShowWindow(GetDialogWindow(other));
    Taken taken;
    ASSERT_EQ(InstallReceiveHandler(TakeDrop, GetDialogWindow(other), &taken), kErrNone);
    Rect content{};
    GetWindowBounds(GetDialogWindow(other), kWindowContentRgn, &content);
    const Point into{SInt16(content.top + 2), SInt16(content.left + 2)};
    VYSetDragTarget(GetDialogWindow(other), &into, 1, nullptr);
    EventRecord down{kMouseDown, 0, 0, GlobalMiddle(picture), 0};
    ImageCodecIsStandardParameterDialogEvent(base, &down, record);
    // Outlined by the well, on the global plane.
    RgnHandle outline = VYLastDragOutline();
    VYClearDragTarget();
    ASSERT_NE(outline, nullptr);
    Rect bounds{}, well = Box(picture);
    GetRegionBounds(outline, &bounds);
    DisposeRgn(outline);
    SetPortWindowPort(GetDialogWindow(record->dialog));
    LocalToGlobal(reinterpret_cast<Point*>(&well.top));
    LocalToGlobal(reinterpret_cast<Point*>(&well.bottom));
    EXPECT_TRUE(EqualRect(&bounds, &well));
    RemoveReceiveHandler(TakeDrop, GetDialogWindow(other));
    VYCloseDialog(other);
    ASSERT_EQ(taken.flavours.size(), 2u);
    Str255 title{};
    GetWTitle(GetDialogWindow(record->dialog), title);
    EXPECT_EQ(taken.flavours[0].first, FourCC("clnm"));
    EXPECT_EQ(taken.flavours[0].second, Bytes(title + 1, title + 1 + title[0]));
    EXPECT_EQ(taken.flavours[1].first, FourCC("PICT"));
    EXPECT_EQ(taken.flavours[1].second, stored);
}


// ImageMagick's PNG and PICT files dropped on the picture item: the importer's picture is the value, drawn
// fitted in the well within 35 dB of ImageMagick's -resize to the fitted size.
TEST_F(ImageItems, PictureFilesDroppedOnThePictureItem) {
    Build();
    const std::vector<uint8_t> reference = ReadBinaryFile(TestDataPath("/effects/dialog/drop_76x41.rgb"));
    ASSERT_EQ(reference.size(), 76u * 41 * 3);
    struct Case {
        const char* file;
        OSType type;
    };
    for (const Case& c : {Case{"drop.png", FourCC("PNGf")}, Case{"drop.pict", FourCC("PICT")}}) {
        SCOPED_TRACE(c.file);
        const std::string path = TestDataPath("/effects/dialog/", c.file);
        VYDragHiliteRecord hilite;
        EXPECT_EQ(Drop(picture, {{kDragFlavorTypeHFS, FileFlavour(path, c.type)}}, &hilite), kErrNone);
        EXPECT_EQ(hilite.shows, 1u);
        EXPECT_FALSE(hilite.shown);  // removed at the drop
        const Bytes stored = UserData(picture);
        ASSERT_GT(stored.size(), 10u);
        EXPECT_EQ(LoadBE16(stored.data() + 6) - LoadBE16(stored.data() + 2), 82);
        EXPECT_EQ(LoadBE16(stored.data() + 8) - LoadBE16(stored.data() + 4), 152);
        // Drawn: the well less its margin of 2 is 76 x 41, the picture's frame halved.
        SetPortWindowPort(GetDialogWindow(record->dialog));
        ImageUserItem(record->dialog, picture);
        Rect inner = Box(picture);
        ASSERT_EQ(inner.right - inner.left, 80);
        ASSERT_EQ(inner.bottom - inner.top, 45);
        inner = Rect{SInt16(inner.top + 2), SInt16(inner.left + 2), SInt16(inner.bottom - 2), SInt16(inner.right - 2)};
        const Rect fitted = VYParamFitRect(Rect{0, 0, 82, 152}, inner);
        EXPECT_TRUE(EqualRect(&fitted, &inner));
        EXPECT_GE(Psnr(Pixels(fitted), reference), 35.0);
        // Confirmed, the picture is the parameter's value.
        ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, 1, nullptr), kErrNone);
        EXPECT_EQ(AtomBytes(values, VYFindChildByID(values, 0, FC("pict"), 1, nullptr)), stored);
    }
    // A picture dragged as itself is stored as it is.
    const Bytes dragged = Picture(30, 20);
    EXPECT_EQ(Drop(picture, {{FourCC("PICT"), dragged}}), kErrNone);
    EXPECT_EQ(UserData(picture), dragged);
    // The same file on the text field is refused (no highlight shown), the field unchanged.
    Str255 before{};
    VYGetDialogItemText(record->dialog, text, before);
    VYDragHiliteRecord hilite;
    EXPECT_EQ(Drop(text, {{kDragFlavorTypeHFS, FileFlavour(TestDataPath("/effects/dialog/drop.png"), FourCC("PNGf"))}},
                   &hilite),
              kErrDragNotAccepted);
    EXPECT_EQ(hilite.shows, 0u);
    Str255 after{};
    VYGetDialogItemText(record->dialog, text, after);
    EXPECT_EQ(Str(after), Str(before));
    // An 'hfs ' flavour too short to hold a file is not a file.
    Bytes shortFile = FileFlavour(TestDataPath("/effects/dialog/drop.png"), FourCC("PNGf"));
    shortFile.resize(79);
    const Bytes kept = UserData(picture);
    EXPECT_EQ(Drop(picture, {{kDragFlavorTypeHFS, shortFile}}), kErrDragNotAccepted);
    EXPECT_EQ(UserData(picture), kept);
}

// With themed controls the picture item is an image well control: a file dropped on it, or a value shown,
// becomes its content, a picture (content type 131) of the image fitted into the whole well (152 x 82
// into 80 x 45: 80 x 43, centred), within 35 dB of ImageMagick's -resize; a picture no longer than its
// header changes nothing; each new content disposes the one before and teardown the last (the fixture
// counts handles).
TEST_F(ImageItems, ThemedImageWellsHoldAFittedPicture) {
    VYSetGestalt(FourCC("appr"), 1);
    const Bytes shown = Picture(40, 20);
    Add(values, 0, FC("pict"), 1, shown);
    Build();
    ASSERT_EQ(record->themed, 1);
    uint8_t kind = 0;
    VYGetDialogItem(record->dialog, picture, &kind, nullptr, nullptr);
    EXPECT_EQ(kind & ~kDialogItemDisabled, kDialogItemImageWell);
    VYControlHandle well = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, picture, &well), kErrNone);
    const Rect box = Box(picture);
    ASSERT_EQ(box.right - box.left, 80);
    ASSERT_EQ(box.bottom - box.top, 45);
    const auto content = [&](Rect* frame) -> PicHandle {
        SInt16 type = 0;
        Handle h = nullptr;
        if (VYGetControlContent(well, &type, &h) != kErrNone || type != kVYControlContentPictHandle || !h) return nullptr;
        VYGetPictureFrame(reinterpret_cast<PicHandle>(h), frame);
        return reinterpret_cast<PicHandle>(h);
    };
    // The value shown at building: 40 x 20 fitted into 80 x 45 is 80 x 40.
    Rect frame{};
    ASSERT_NE(content(&frame), nullptr);
    EXPECT_EQ(frame.right - frame.left, 80);
    EXPECT_EQ(frame.bottom - frame.top, 40);
    const std::vector<uint8_t> reference = ReadBinaryFile(TestDataPath("/effects/dialog/drop_80x43.rgb"));
    ASSERT_EQ(reference.size(), 80u * 43 * 3);
    const std::string path = TestDataPath("/effects/dialog/drop.png");
    EXPECT_EQ(Drop(picture, {{kDragFlavorTypeHFS, FileFlavour(path, FourCC("PNGf"))}}), kErrNone);
    PicHandle pic = content(&frame);
    ASSERT_NE(pic, nullptr);
    const Rect fitted{SInt16(box.top + 1), box.left, SInt16(box.top + 44), box.right};
    EXPECT_TRUE(EqualRect(&frame, &fitted)) << frame.top << " " << frame.left << " " << frame.bottom << " " << frame.right;
    // The well's picture, drawn into a world of its size, against ImageMagick's resize.
    const Rect local{0, 0, 43, 80};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &local, nullptr, nullptr, 0), kErrNone);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    DrawPicture(pic, &local);
    SetGWorld(savedPort, savedDevice);
    std::vector<uint8_t> drawn;
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint8_t* px = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + y * (*pm)->rowBytes + x * 4;
            drawn.insert(drawn.end(), {px[1], px[2], px[3]});
        }
    DisposeGWorld(world);
    EXPECT_GE(Psnr(drawn, reference), 35.0);
    // The dialog draws the well with its picture inside the frame.
    DrawDialog(record->dialog);
    const Rect inside{SInt16(fitted.top + 2), SInt16(fitted.left + 2), SInt16(fitted.bottom - 2), SInt16(fitted.right - 2)};
    std::vector<uint8_t> inner;
    for (int y = 2; y < 41; ++y)
        inner.insert(inner.end(), drawn.begin() + (y * 80 + 2) * 3, drawn.begin() + (y * 80 + 78) * 3);
    EXPECT_GE(Psnr(Pixels(inside), inner), 40.0);
    // A picture of a header only is stored but leaves the well's picture.
    DataToPictureControl(picture, shown.data(), 10, record->dialog);
    EXPECT_EQ(content(&frame), pic);
}

// Text dropped on a field that does not have the focus: it takes the focus, its text is selected and
// replaced.
TEST_F(ImageItems, TextDroppedOnAnUnfocusedField) {
    Build();
    const std::string word = "dropped";
    VYSetDialogItemText(record->dialog, text, reinterpret_cast<ConstStringPtr>("\x03old"));
    SelectDialogItemText(record->dialog, Main(4), 0, 0);
    ASSERT_NE(GetDialogKeyboardFocusItem(record->dialog), text);
    VYDragHiliteRecord hilite;
    EXPECT_EQ(Drop(text, {{FourCC("TEXT"), Bytes(word.begin(), word.end())}}, &hilite), kErrNone);
    EXPECT_TRUE(hilite.inside);
    EXPECT_EQ(GetDialogKeyboardFocusItem(record->dialog), text);
    Str255 now{};
    VYGetDialogItemText(record->dialog, text, now);
    EXPECT_EQ(Str(now), word);
    // Dragged within the dialog's own window (it has not left its sender), nothing is highlighted and the
    // drop is refused.
    {
        DragRef drag = nullptr;
        ASSERT_EQ(NewDrag(&drag), kErrNone);
        ASSERT_EQ(AddDragItemFlavor(drag, 1, FourCC("TEXT"), word.data(), Size(word.size()), 0), kErrNone);
        ASSERT_EQ(VYSetDragSenderWindow(drag, GetDialogWindow(record->dialog)), kErrNone);
        const Point at = GlobalMiddle(text);
        VYSetDragTarget(GetDialogWindow(record->dialog), &at, 1, nullptr);
        EXPECT_EQ(TrackDrag(drag, nullptr, nullptr), kErrDragNotAccepted);
        EXPECT_EQ(VYGetDragHilite(drag).shows, 0u);
        DisposeDrag(drag);
    }
    // Dropped on the picture item, text is nothing it takes.
    EXPECT_EQ(Drop(picture, {{FourCC("TEXT"), Bytes(word.begin(), word.end())}}), kErrDragNotAccepted);
}

// Atoms for the atom item: a file whose first atom has the wrong type and whose second has the accepted
// type fills the item from the second; a picture of 10 bytes or less is stored but not shown; a tree
// dragged as the accepted flavour; a file of a broken size ends the search.
TEST_F(ImageItems, AtomFilesAndTreesOnTheAtomItem) {
    Build();
    ScopedTempDir dir;
    const auto tree = [](const Bytes& pictureBytes) {
        VYAtomContainer c = nullptr;
        VYNewAtomContainer(&c);
        const VYAtom a = Add(c, 0, FC("atmi"), 1);
        Add(c, a, FourCC("PICT"), 1, pictureBytes);
        Add(c, a, FourCC("xtra"), 5, BE32(5));
        Bytes b = ContainerBytes(c);
        VYDisposeAtomContainer(c);
        return b;
    };
    const auto fileAtom = [](OSType type, const Bytes& data) {
        return Cat({BE32(uint32_t(data.size() + 8)), BE32(type), data});
    };
    const Bytes shown = Picture(30, 20), tiny = Picture(30, 20);
    const Bytes small(tiny.begin(), tiny.begin() + 10);
    struct Case {
        const char* name;
        Bytes file;
        VYStatus status;
        Bytes picture;  // the 'PICT' stored (empty: the item's value unchanged)
        bool drawable;
    };
    const std::vector<Case> cases = {
        {"second atom", Cat({fileAtom(FC("wrng"), BE32(1)), fileAtom(kAtomFileType, tree(shown))}), kErrNone, shown,
         true},
        {"10-byte picture", fileAtom(kAtomFileType, tree(small)), kErrNone, small, false},
        {"no such atom", fileAtom(FC("wrng"), BE32(1)), kErrEOF, {}, false},
        {"size below a header", Cat({BE32(4), BE32(FC("wrng")), fileAtom(kAtomFileType, tree(shown))}), kErrEOF, {},
         false},
        {"size past the end", Cat({BE32(4000), BE32(kAtomFileType), tree(shown)}), kErrEOF, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join("atoms.tatm");
        ASSERT_TRUE(WriteBinaryFile(path, c.file));
        const FSSpec spec = SpecOf(path);
        const Bytes before = UserData(atomItem);
        EXPECT_EQ(StoreAtomsFromFileIntoAtom(&spec, nullptr, record->dialog, record->description, atomItem,
                                             kAtomFileType),
                  c.status);
        const VYAtom user = VYFindChildByID(record->description, 0, kVYParamDialogUserAtom, atomItem, nullptr);
        const VYAtom param = VYFindChildByID(record->description, user, FC("atmi"), 1, nullptr);
        const Bytes stored = AtomBytes(record->description, VYFindChildByIndex(record->description, param, FourCC("PICT"), 1, nullptr));
        if (c.picture.empty()) {
            EXPECT_EQ(stored, BE32(7));  // as it was
        } else {
            EXPECT_EQ(stored, c.picture);
            EXPECT_NE(VYFindChildByID(record->description, param, FourCC("xtra"), 5, nullptr), 0);
        }
        const uint8_t* data = nullptr;
        Size size = 0;
        EXPECT_EQ(VYParamItemPicture(record, atomItem, &data, &size), c.drawable);
        if (c.status != kErrNone) continue;
        // Put back for the next case.
        VYAtomContainer back = nullptr;
        VYNewAtomContainer(&back);
        Add(back, Add(back, 0, FC("atmi"), 1), FourCC("PICT"), 1, BE32(7));
        EXPECT_EQ(StoreAtomsFromFileIntoAtom(nullptr, back, nullptr, record->description, atomItem, kAtomFileType),
                  kErrNone);
        VYDisposeAtomContainer(back);
    }
    // Dragged: a file of the accepted type, and a tree as the accepted flavour.
    const std::string path = dir.Join("drag.tatm");
    ASSERT_TRUE(WriteBinaryFile(path, fileAtom(kAtomFileType, tree(shown))));
    EXPECT_EQ(Drop(atomItem, {{kDragFlavorTypeHFS, FileFlavour(path, kAtomFileType)}}), kErrNone);
    const uint8_t* data = nullptr;
    Size size = 0;
    ASSERT_TRUE(VYParamItemPicture(record, atomItem, &data, &size));
    EXPECT_EQ(Bytes(data, data + size), shown);
    const Bytes other = Picture(40, 10);
    EXPECT_EQ(Drop(atomItem, {{kAtomFileType, tree(other)}}), kErrNone);
    ASSERT_TRUE(VYParamItemPicture(record, atomItem, &data, &size));
    EXPECT_EQ(Bytes(data, data + size), other);
    // A file of another type is nothing the dialog takes.
    EXPECT_EQ(Drop(atomItem, {{kDragFlavorTypeHFS, FileFlavour(path, FC("zzzz"))}}), kErrDragNotAccepted);
    // Confirmed, the atom item's tree is the parameter's value.
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, 1, nullptr), kErrNone);
    const VYAtom value = VYFindChildByID(values, 0, FC("atmi"), 1, nullptr);
    EXPECT_EQ(AtomBytes(values, VYFindChildByIndex(values, value, FourCC("PICT"), 1, nullptr)), other);
}

// Pictures in memory: drawn from the bytes; a picture cut short stops with -39 and draws what came before.
TEST_F(ImageItems, PicturesDrawnFromMemory) {
    Rect bounds{0, 0, 20, 20};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    // A picture painting its frame red (version 2: fore colour, paint rectangle).
    Bytes p = Picture(20, 20);
    p.resize(p.size() - 2);  // without the end opcode
    const Bytes body = {0x00, 0x1A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // RGB fore colour red
                        0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x14,  // paint rect
                        0x00, 0xFF};
    p.insert(p.end(), body.begin(), body.end());
    StoreBE16(p.data(), uint16_t(p.size()));
    EXPECT_EQ(drawPictureFromPtr(p.data(), Size(p.size()), &bounds, world), kErrNone);
    EXPECT_EQ(PWError(), kErrNone);
    const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(world)));
    EXPECT_EQ(px[1], 0xFF);
    EXPECT_EQ(px[2], 0x00);
    EXPECT_EQ(drawPictureFromPtr(p.data(), 12, &bounds, world), kErrNone);
    EXPECT_EQ(PWError(), kErrEOF);
    EXPECT_EQ(drawPictureFromPtr(p.data(), 9, &bounds, world), kErrParam);
    DisposeGWorld(world);
}

}  // namespace
