// The standard progress component: its table, where its dialog is placed, the bar's pixels for the
// completeness given (held to 0..1), the first update showing the dialog, the user's cancel by a click
// on Cancel or the cancel key, the prompts of the movie procedure, and the second open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/progress/std_progress.h"
#include "compression/progress/std_progress_internal.h"
#include "host/core/endian.h"
#include "host/dialogs/events.h"
#include "host/dialogs/progress_bar.h"
#include "host/dialogs/user_cancel.h"
#include "host/dialogs/windows.h"
#include "host/icm/compress_image.h"
#include "host/icm/default_progress.h"
#include "host/interfaces/progress_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

// Opens the progress component for one test and gives access to its dialog. The event queue is
// shared by the whole process, so it is emptied on both sides: a cancel key left by one test would
// cancel the first update of the next.
struct Progress {
    ComponentInstance ci = nullptr;
    Progress() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        FlushEvents(kEveryEvent, 0);
        EXPECT_EQ(OpenADefaultComponent(kProgressComponentType, 0, &ci), kErrNone);
    }
    ~Progress() {
        CloseComponent(ci);
        FlushEvents(kEveryEvent, 0);
    }
    // A copy would close the same instance a second time.
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The component's storage is a handle, hence the two dereferences. They are done anew on each
    // call, so a test sees the current globals after every message.
    stdprogress::StdProgressGlobals& g() const {
        return **static_cast<stdprogress::StdProgressHandle>(GetComponentInstanceStorage(ci));
    }
    DialogRef dialog() const { return g().dialog; }
    // The content area in global coordinates. Box answers an item's rectangle relative to the
    // dialog, and Global converts such a point by adding this origin.
    Rect Content() const {
        Rect r{};
        GetWindowBounds(GetDialogWindow(dialog()), kWindowContentRgn, &r);
        return r;
    }
    Rect Box(SInt16 item) const {
        Rect r{};
        VYGetDialogItem(dialog(), item, nullptr, &r, nullptr);
        return r;
    }
    Boolean Update(Fixed completeness) const {
        // Starts as true, so an update that never writes the flag looks like a cancel and fails
        // the tests that expect none.
        Boolean cancelled = true;
        EXPECT_EQ(ProgressUpdateMessage(ci, completeness, &cancelled), kErrNone);
        return cancelled;
    }
    // A point of the dialog's content, global.
    Point Global(SInt16 v, SInt16 h) const {
        const Rect c = Content();
        return Point{static_cast<SInt16>(c.top + v), static_cast<SInt16>(c.left + h)};
    }
};

// Reads one pixel from the dialog's own pixel map, at a dialog coordinate. Pixels are 4 bytes in
// big-endian order, and the mask drops the top one, leaving red, green and blue.
uint32_t Pixel(DialogRef dialog, int h, int v) {
    PixMapHandle pm = GetPortPixMap(GetDialogPort(dialog));
    return LoadBE32(reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + v * (*pm)->rowBytes + 4 * h) & 0xFFFFFF;
}

// The pixels of the bar's middle row that carry the colour, from the box's left edge.
int RunOf(DialogRef dialog, const Rect& box, uint32_t colour) {
    // The middle row keeps clear of the frame at the top and bottom of the box.
    const int v = (box.top + box.bottom) / 2;
    int n = 0;
    // Only the unbroken run from the left edge counts. It ends at the first pixel of another
    // colour or at the right edge, so a full bar gives the width of the box.
    while (box.left + n < box.right && Pixel(dialog, box.left + n, v) == colour)
        ++n;
    return n;
}

// Puts an event in the queue for the next update to find. ASSERT works here because the function
// returns void, but a failure leaves only this function and the calling test goes on.
void Post(uint16_t what, Point where, uintptr_t message = 0, uint16_t modifiers = 0) {
    EventRecord e{};
    e.what = what;
    e.where = where;
    e.message = message;
    e.when = TickCount();
    e.modifiers = modifiers;
    ASSERT_TRUE(VYPostEvent(e));
}

TEST(StdProgress, TableVersionAndTheGraphicsLibrary) {
    Progress p;
    EXPECT_EQ(GetComponentVersion(p.ci), 0x0001001AL);
    // The component's own selectors are exactly 1 to 8. The target call is not among them, so
    // CanDo answers 0 for it.
    for (SInt16 s = 1; s <= 8; ++s) EXPECT_EQ(CallComponentCanDo(p.ci, s), 1) << s;
    EXPECT_EQ(CallComponentCanDo(p.ci, 9), 0);
    EXPECT_EQ(CallComponentCanDo(p.ci, kComponentTargetSelect), 0);
    EXPECT_EQ(CallComponent(p.ci, 9), kErrBadComponentSelector);
    // Both values of this selector make the open fail, and so does leaving it undefined. The
    // instance opened above is not affected, as the check belongs to the open.
    for (SInt32 version : {0x00FF, -1}) {
        VYSetGestalt(FourCC("pw  "), version);
        ComponentInstance ci = nullptr;
        EXPECT_EQ(OpenADefaultComponent(kProgressComponentType, 0, &ci), kErrParam) << version;
        VYUndefineGestalt(FourCC("pw  "));
        EXPECT_EQ(OpenADefaultComponent(kProgressComponentType, 0, &ci), kErrParam);
        // Puts the host's settings back at the end of each pass. Otherwise the selector would stay
        // undefined and later tests could not open the component.
        VYResetHostSettings();
    }
}

TEST(StdProgress, TheDialogIsCentredAcrossAndAThirdDownBelowTheMenuBar) {
    Progress p;
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    ASSERT_NE(p.dialog(), nullptr);
    // Opening only builds and places the dialog; it stays hidden until the first update.
    EXPECT_FALSE(VYIsWindowVisible(GetDialogWindow(p.dialog())));
    GDHandle main = GetMainDevice();
    const Rect screen = (*main)->gdRect;
    const Rect c = p.Content();
    const int w = c.right - c.left, h = c.bottom - c.top;
    // The menu bar is taken off the top before the height is divided, so the dialog is placed in
    // the space that is really free.
    const int top = screen.top + GetMBarHeight();
    EXPECT_EQ(c.left, (screen.left + screen.right - w) >> 1);
    // A third of the leftover height goes above the dialog. With 600 rows free and a dialog of
    // 150, it starts 150 below the menu bar.
    EXPECT_EQ(c.top, top + (screen.bottom - top - h) / 3);
    // Within a port's area instead: a window of 400 x 300 at (100, 60).
    const Rect area{60, 100, 360, 500};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &area, &window), kErrNone);
    // The port takes effect at the next open, so the dialog has to be opened again to move.
    ASSERT_EQ(ProgressSetCenterPort(p.ci, GetWindowPort(window)), kErrNone);
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    const Rect d = p.Content();
    // The formulas are those of the screen, with the port's edges and no menu bar. A dialog 300
    // wide would start at (600 - 300) / 2 = 150.
    EXPECT_EQ(d.left, (100 + 500 - w) >> 1);
    EXPECT_EQ(d.top, 60 + (300 - h) / 3);
    DisposeWindow(window);
}

TEST(StdProgress, TheBarShowsTheCompletenessHeldWithinTheBox) {
    Progress p;
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    const Rect box = p.Box(kStdProgressBarItem);
    const int width = box.right - box.left;
    constexpr uint32_t kFill = 0x404040, kEmpty = 0xCCCCFF;
    struct Case {
        // Completeness is 16.16 fixed point: 0x4000 is a quarter, 0x10000 is the whole, and
        // 0x28000 is 2.5, held to the whole.
        Fixed completeness;
        int filled;
    } cases[] = {
        {0x4000, width / 4}, {0x8000, width / 2}, {0x10000, width}, {0x28000, width}, {-0x8000, width},
    };
    // The first update shows the dialog with an empty bar inside its frame.
    EXPECT_FALSE(p.Update(0));
    EXPECT_TRUE(VYIsWindowVisible(GetDialogWindow(p.dialog())));
    EXPECT_EQ(RunOf(p.dialog(), box, kFill), 0);
    // One pixel in from the left, because the edge itself belongs to the frame.
    EXPECT_EQ(Pixel(p.dialog(), box.left + 1, (box.top + box.bottom) / 2), kEmpty);
    // The rows run on one dialog, so their order matters: the negative value expects the full bar
    // only because the row before it filled the box.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.completeness);
        EXPECT_FALSE(p.Update(k.completeness));
        // A later update paints over what was there: a negative one leaves the full bar of before.
        EXPECT_EQ(RunOf(p.dialog(), box, kFill), k.filled);
    }
    // A fresh dialog with a negative completeness draws none.
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    EXPECT_FALSE(p.Update(-0x8000));
    EXPECT_EQ(RunOf(p.dialog(), box, kFill), 0);
    // After the close the globals hold no dialog, which is what the update below depends on.
    EXPECT_EQ(ProgressCloseMessage(p.ci), kErrNone);
    EXPECT_EQ(p.dialog(), nullptr);
    EXPECT_FALSE(p.Update(0x8000));  // without a dialog: nothing
}

TEST(StdProgress, OnAScreenOfFewColoursTheBarIsBlackOnWhite) {
    VYScreenSpec screens[] = {{Rect{0, 0, 480, 640}, 4}};
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // The screen has to be set before the dialog is opened, since the colours in the globals
    // follow from it.
    ASSERT_EQ(VYSetScreens(screens, 1), kErrNone);
    {
        // The block closes the first instance before the screen changes again.
        Progress p;
        ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
        EXPECT_EQ(p.g().fillColor.red, 0);
        EXPECT_EQ(p.g().emptyColor.red, 0xFFFF);
    }
    // Back to 32 bits, both for the second half of the test and for the tests that run after it.
    screens[0].pixelFormat = 32;
    ASSERT_EQ(VYSetScreens(screens, 1), kErrNone);
    Progress p;
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    // The high byte, 0x40, is the red of the fill colour that the pixel test above expects.
    EXPECT_EQ(p.g().fillColor.red, 0x4000);
}

TEST(StdProgress, UnderTheAppearanceServicesTheBarIsAControlOf5000Steps) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Must be set before the instance is opened. The setting is reset straight after the open, and
    // useAppearance still holds, so the instance decides once and keeps its answer.
    VYSetGestalt(FourCC("appr"), 1);
    Progress p;
    VYResetHostSettings();
    ASSERT_TRUE(p.g().useAppearance);
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    EXPECT_FALSE(p.Update(0x4000));
    ASSERT_NE(p.g().bar, nullptr);
    EXPECT_EQ(VYGetProgressBarMaximum(p.g().bar), 5000);
    // A quarter of the maximum: 5000 * 0x4000 / 0x10000 = 1250.
    EXPECT_EQ(VYGetProgressBarValue(p.g().bar), 1250);
    const Rect box = p.Box(kStdProgressBarItem);
    const uint32_t fill = 0x3366CC;
    // Starts one pixel in to skip the control's own frame, which would end the run at once.
    const int drawn = RunOf(p.dialog(), Rect{box.top, static_cast<SInt16>(box.left + 1), box.bottom, box.right}, fill);
    EXPECT_EQ(drawn, VYProgressBarFilledWidth(p.g().bar));
    // The bar fills what lies inside the frame, two pixels less than the box, and a quarter of
    // that is drawn.
    EXPECT_EQ(drawn, (box.right - box.left - 2) / 4);
    // 0x20000 is 2.0, held to the maximum of 5000.
    EXPECT_FALSE(p.Update(0x20000));
    EXPECT_EQ(VYGetProgressBarValue(p.g().bar), 5000);
}

TEST(StdProgress, TheUserCancelsByClickingCancelOrWithTheCancelKey) {
    Progress p;
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    // Shows the dialog before any click, so that there is a visible button to hit.
    EXPECT_FALSE(p.Update(0));
    const Rect cancel = p.Box(kStdProgressCancelItem);
    // Events carry global positions while the item's box is relative to the dialog, so the centre
    // of the button has to be converted.
    const Point inside = p.Global(static_cast<SInt16>((cancel.top + cancel.bottom) / 2),
                                  static_cast<SInt16>((cancel.left + cancel.right) / 2));
    const Point outside = p.Global(5, 5);
    struct Case {
        const char* what;
        Point down, up;
        bool cancelled;
    } clicks[] = {
        {"a click on Cancel", inside, inside, true},
        {"a click outside Cancel is taken without cancelling", outside, outside, false},
        {"pressed on Cancel, released outside", inside, outside, false},
    };
    for (const Case& k : clicks) {
        SCOPED_TRACE(k.what);
        Post(kMouseDown, k.down);
        // The release is queued before the update runs, because the press is followed to its
        // release inside that one call.
        Post(kMouseUp, k.up);
        EXPECT_EQ(p.Update(0x1000), k.cancelled);
        // The press is removed from the queue whether or not it cancels.
        EXPECT_FALSE(EventAvail(EventMaskOf(kMouseDown), nullptr));  // taken
        // Clears whatever the case left behind, so the next one starts with only its own two
        // events.
        FlushEvents(kEveryEvent, 0);
    }
    // The cancel key cancels without a click, found behind other keys, and flashes Cancel.
    Post(kKeyDown, outside, 'a');
    // Queued behind an ordinary key, so an update that looked only at the first key would miss it.
    Post(kKeyDown, outside, kEscapeCharCode);
    const UInt32 start = TickCount();
    EXPECT_TRUE(p.Update(0x2000));
    // The update itself takes the time of the flash. The unsigned difference stays right even if
    // the tick count wraps.
    EXPECT_GE(TickCount() - start, kStdProgressFlashTicks);
    EXPECT_TRUE(EventAvail(EventMaskOf(kKeyDown), nullptr));  // the other key stays
    FlushEvents(kEveryEvent, 0);
    // The period cancels only with the command key held; the plain one posted next does not.
    Post(kKeyDown, outside, '.', kCmdKeyModifier);
    EXPECT_TRUE(p.Update(0x3000));
    Post(kKeyDown, outside, '.');
    EXPECT_FALSE(p.Update(0x3000));
    FlushEvents(kEveryEvent, 0);
}

TEST(StdProgress, TheProceduresTurnACancelIntoTheirAbortAndFetchEachPromptOnce) {
    Progress p;
    ICMProgressProcPtr icm = nullptr;
    MovieProgressProcPtr movie = nullptr;
    ASSERT_EQ(ProgressGetICMProc(p.ci, &icm), kErrNone);
    ASSERT_EQ(ProgressGetMovieProc(p.ci, &movie), kErrNone);
    // The procedures receive the component instance as their reference value, which is how they
    // reach this dialog.
    const auto ref = reinterpret_cast<RefConType>(p.ci);
    // Reads the prompt from the dialog item itself. It is a Pascal string, so text[0] is the
    // length and the characters follow.
    auto prompt = [&] {
        Str255 text{};
        VYGetDialogItemText(p.dialog(), kStdProgressPromptItem, text);
        return std::string(reinterpret_cast<char*>(text + 1), text[0]);
    };
    // Operation 0 on the first call fetches no prompt.
    ASSERT_EQ(movie(nullptr, kProgressOpen, 0, 0, ref), kErrNone);
    EXPECT_EQ(prompt(), "");
    // lastOperation begins at 0, so operation 0 looks like no change and nothing is fetched.
    // Operation 12 differs, which makes the next call fetch its prompt.
    EXPECT_EQ(p.g().lastOperation, 0);
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 12, 0x1000, ref), kErrNone);
    EXPECT_EQ(prompt(), "Exporting the movie");
    EXPECT_EQ(p.g().lastOperation, 12);
    // The same operation again keeps what the client set since.
    ASSERT_EQ(ProgressSetPrompt(p.ci, reinterpret_cast<ConstStringPtr>("\x04Mine")), kErrNone);
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 12, 0x2000, ref), kErrNone);
    EXPECT_EQ(prompt(), "Mine");
    // An empty prompt leaves the text shown.
    ASSERT_EQ(ProgressSetPrompt(p.ci, reinterpret_cast<ConstStringPtr>("")), kErrNone);
    EXPECT_EQ(prompt(), "Mine");
    // An operation without a prompt keeps the text and is remembered.
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 99, 0x3000, ref), kErrNone);
    EXPECT_EQ(prompt(), "Mine");
    EXPECT_EQ(p.g().lastOperation, 99);
    Post(kKeyDown, Point{}, kEscapeCharCode);
    // Both procedures turn the same cancel into a code of their own: this one for the movie
    // toolbox, the one below for the image compressor. The key is posted again in between because
    // the first update has taken it.
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 99, 0x4000, ref), kErrProgressProcAborted);
    Post(kKeyDown, Point{}, kEscapeCharCode);
    EXPECT_EQ(icm(kProgressUpdatePercent, 0x4000, ref), kErrCodecProgressAbort);
    // A message that is none of open, update and close is ignored without an error.
    EXPECT_EQ(icm(7, 0, ref), kErrNone);
    EXPECT_EQ(icm(kProgressClose, 0, ref), kErrNone);
    EXPECT_EQ(p.dialog(), nullptr);
}

TEST(StdProgress, ASecondOpenReplacesTheDialog) {
    Progress p;
    auto windows = [] {
        int n = 0;
        for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) ++n;
        return n;
    };
    // Windows are counted against this start value, so others already in the list do not matter.
    const int before = windows();
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    // One more, not two: the second open has disposed of the first dialog.
    EXPECT_EQ(windows(), before + 1);
    // The literal is split because a hex escape takes every hex digit that follows, and the A of
    // "Again" is one. "\x04Mine" above needs no split, since M is not a hex digit.
    ASSERT_EQ(ProgressSetPrompt(p.ci, reinterpret_cast<ConstStringPtr>("\x05" "Again")), kErrNone);
    ASSERT_EQ(ProgressOpenMessage(p.ci), kErrNone);
    Str255 text{};
    VYGetDialogItemText(p.dialog(), kStdProgressPromptItem, text);
    // The prompt set on the old dialog appears in the new one, so it survives the replacement.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Again");
    EXPECT_EQ(ProgressCloseMessage(p.ci), kErrNone);
    EXPECT_EQ(windows(), before);
}

}  // namespace

namespace {

int WindowCount() {
    int n = 0;
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) ++n;
    return n;
}

TEST(StdProgressDefault, TheHostsDefaultDisplayIsTheProgressDialogWhenOneIsRegistered) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    FlushEvents(kEveryEvent, 0);
    const int before = WindowCount();
    const ICMProgressProcRecord record = VYDefaultICMProgressRecord();
    ASSERT_NE(record.progressProc, nullptr);
    // An open through the host's record creates one window, just as a direct open message would.
    EXPECT_EQ(record.progressProc(kProgressOpen, 0, record.progressRefCon), kErrNone);
    EXPECT_EQ(WindowCount(), before + 1);
    EXPECT_EQ(record.progressProc(kProgressUpdatePercent, 0x8000, record.progressRefCon), kErrNone);
    Post(kKeyDown, Point{}, kEscapeCharCode);
    EXPECT_EQ(record.progressProc(kProgressUpdatePercent, 0x9000, record.progressRefCon), kErrCodecProgressAbort);
    // The abort code only reports the cancel. The close is still sent afterwards, and the window
    // count is checked only then.
    EXPECT_EQ(record.progressProc(kProgressClose, 0, record.progressRefCon), kErrNone);
    EXPECT_EQ(WindowCount(), before);
    // The movie toolbox's form, with the operation's prompt.
    MovieProgressProcPtr movie = VYDefaultMovieProgressProc();
    ASSERT_NE(movie, nullptr);
    // The reference value is 0 here, where the component's own movie procedure was given its
    // instance, so the host's form must find the instance by itself.
    EXPECT_EQ(movie(nullptr, kProgressOpen, 11, 0, 0), kErrNone);
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 11, 0x1000, 0), kErrNone);
    Post(kKeyDown, Point{}, kEscapeCharCode);
    EXPECT_EQ(movie(nullptr, kProgressUpdatePercent, 11, 0x2000, 0), kErrProgressProcAborted);
    EXPECT_EQ(movie(nullptr, kProgressClose, 11, 0, 0), kErrNone);
    EXPECT_EQ(WindowCount(), before);
    // Without a progress component the default display is silent.
    const ComponentDescription looking{kProgressComponentType, 0, 0, 0, 0};
    Component prog = FindNextComponent(nullptr, &looking);
    ASSERT_NE(prog, nullptr);
    ASSERT_EQ(UnregisterComponent(prog), kErrNone);
    // The defaults are asked for again after the component is gone. Both are null now, although
    // they were not at the start of the test.
    EXPECT_EQ(VYDefaultICMProgressRecord().progressProc, nullptr);
    EXPECT_EQ(VYDefaultMovieProgressProc(), nullptr);
    // Registers the standard component again, as later tests in this process open it.
    ASSERT_NE(RegisterComponentWithEntry(kStdProgressRegistration), nullptr);
}

}  // namespace

namespace {

// A progress component that counts the messages its procedure gets.
int gCounted[3] = {};

VYStatus CountingProgress(int16_t message, Fixed, RefConType) {
    // The range check guards the array index; other messages are accepted but not counted.
    if (message >= 0 && message <= 2) ++gCounted[message];
    return kErrNone;
}

VYStatus CountingProgressEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        // Selectors -1 and -2 are the open and close calls of every component. They have to
        // succeed, or the instance could never be used.
        case -1:
        case -2:
            return kErrNone;
        // The first parameter holds the address where the caller wants the procedure stored.
        case kProgressGetICMProcSelect:
            *reinterpret_cast<ICMProgressProcPtr*>(p->params[0]) = CountingProgress;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

TEST(StdProgressDefault, ACompressorGivenTheDefaultDisplayReachesTheProgressComponent) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription looking{kProgressComponentType, 0, 0, 0, 0};
    Component standard = FindNextComponent(nullptr, &looking);
    ASSERT_NE(standard, nullptr);
    // With the standard component out of the way, the counting one is the only progress component
    // the default display can find.
    ASSERT_EQ(UnregisterComponent(standard), kErrNone);
    ComponentRegistration r{};
    r.description = {kProgressComponentType, 0, FourCC("test"), 0, 0};
    r.entry = CountingProgressEntry;
    r.name = "Counting Progress";
    Component counting = RegisterComponentWithEntry(r);
    ASSERT_NE(counting, nullptr);
    const Rect bounds{0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), kErrNone);
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    // 65536 bytes, far more than the 64 that 4 x 4 pixels take at 32 bits, so the size limit
    // passed along cannot be what fails.
    std::vector<char> data(1 << 16);
    // The default procedure is passed with no reference value. The compressor has to turn it into
    // a call to the registered component, which is what the counters prove.
    ICMProgressProcRecord progress{DefaultProgressProc(), 0};
    EXPECT_EQ(FCompressImage(GetGWorldPixMap(world), nullptr, 32, kCodecNormalQuality, FourCC("tga "), nullptr,
                             nullptr, 0, static_cast<int32_t>(data.size()), nullptr, &progress, desc, data.data()),
              kErrNone);
    // Exactly one open and one close for one image. Updates are counted too but not checked here.
    EXPECT_EQ(gCounted[kProgressOpen], 1);
    EXPECT_EQ(gCounted[kProgressClose], 1);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    // The counting component must go before the standard one returns, or later tests could open
    // the wrong one.
    EXPECT_EQ(UnregisterComponent(counting), kErrNone);
    ASSERT_NE(RegisterComponentWithEntry(kStdProgressRegistration), nullptr);
}

}  // namespace
