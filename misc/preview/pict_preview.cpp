// The picture preview ('pnot' 'PICT'): its table, routines and registration, and the fit every
// preview here shares.
#include <cstdint>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/thumbnails.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "misc/preview/preview_components.h"

namespace misc {

// Works on a local copy and writes *out only on success. A frame that already fits is centred at
// its own size, never enlarged, and the margin is not applied to it. Example with margin 2: a 200
// by 100 frame in the target (left 10, top 10, right 90, bottom 90) is centred to left -50, right
// 150, top 0, bottom 100, then shrunk to left 12, right 88, top 31, bottom 69.
bool VYFitPreviewFrame(const Rect& frame, const Rect& target, SInt16 margin, Rect* out) {
    Rect r = frame;
    // The lambdas hold r by reference, so width() and height() give the size as it stands after
    // each move or shrink, not the size of the original frame.
    auto width = [&r] { return SInt32{r.right} - r.left; };
    auto height = [&r] { return SInt32{r.bottom} - r.top; };
    if (width() <= 0 || height() <= 0) return false;
    auto offset = [&r](SInt32 dh, SInt32 dv) {
        r.left = static_cast<SInt16>(r.left + dh);
        r.right = static_cast<SInt16>(r.right + dh);
        r.top = static_cast<SInt16>(r.top + dv);
        r.bottom = static_cast<SInt16>(r.bottom + dv);
    };
    auto inset = [&r](SInt32 dh, SInt32 dv) {
        r.left = static_cast<SInt16>(r.left + dh);
        r.right = static_cast<SInt16>(r.right - dh);
        r.top = static_cast<SInt16>(r.top + dv);
        r.bottom = static_cast<SInt16>(r.bottom - dv);
    };
    offset(SInt32{target.left} - r.left, SInt32{target.top} - r.top);
    const SInt32 targetWidth = SInt32{target.right} - target.left;
    const SInt32 targetHeight = SInt32{target.bottom} - target.top;
    // The difference is negative for a frame larger than the target. The shift rounds down where a
    // division would round towards zero: -5 moves the frame by -3, not -2.
    offset(static_cast<SInt16>(targetWidth - width()) >> 1, static_cast<SInt16>(targetHeight - height()) >> 1);
    // Testing the right edge is enough to find a frame that is too wide, since centring spreads
    // the excess over both sides. In the example d is 150 - 90 + 2 = 62, taken from each side, and
    // 62 * 100 / 200 = 31 from top and bottom.
    if (r.right > target.right) {
        const SInt32 d = SInt32{r.right} - target.right + margin;
        // The width is the divisor on the next line, and the moves above narrowed the edges to 16
        // bits, so it is checked again.
        if (width() <= 0) return false;
        inset(d, d * height() / width());
    }
    // Looks at the rectangle the width step left, so a tall frame can shrink twice. A 100 by 200
    // frame in the same target first becomes 76 by 152, then d = 126 - 90 + 2 = 38 brings it to 38
    // by 76.
    if (r.bottom > target.bottom) {
        const SInt32 d = SInt32{r.bottom} - target.bottom + margin;
        if (height() <= 0) return false;
        inset(d * width() / height(), d);
    }
    *out = r;
    return true;
}

namespace {

// The picture preview keeps no storage.
struct PictPreviewNothing {};

// Sets no storage, which is enough because none of the routines here reads its first argument.
VYStatus PictPreviewOpen(PictPreviewNothing*, ComponentInstance) { return kErrNone; }
VYStatus PictPreviewClose(PictPreviewNothing*, ComponentInstance) { return kErrNone; }
VYStatus PictPreviewVersion(PictPreviewNothing*) { return static_cast<VYStatus>(kVYPicturePreviewVersion); }

// The PICS preview also draws through this routine, passing on its own rectangle. The picture
// handle stays the caller's: it is drawn from and not disposed.
VYStatus PictPreviewShowData(PictPreviewNothing*, OSType dataType, Handle data, const Rect* inHere) {
    if (dataType != kVYPreviewPictureType || !data || !inHere) return kErrParam;
    const auto picture = reinterpret_cast<PicHandle>(data);
    Rect frame{}, r{};
    // A frame of no width or height has nothing to scale: nothing is drawn.
    if (!VYGetPictureFrame(picture, &frame) || !VYFitPreviewFrame(frame, *inHere, kVYPreviewMargin, &r))
        return kErrParam;
    // DrawPicture scales the picture from its own frame to r, so the fitted rectangle is all the
    // scaling needed here.
    DrawPicture(picture, &r);
    return kErrNone;
}

// On success the new handle passes to the caller, who must dispose of it. On failure both outputs
// are left untouched.
VYStatus PictPreviewMakePreview(PictPreviewNothing*, OSType* previewType, Handle* previewResult,
                                const FSSpec* sourceFile, ICMProgressProcRecord* progress) {
    if (!previewType || !previewResult || !sourceFile) return kErrParam;
    // Starts empty; the thumbnail maker is handed this handle to put the picture in.
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    SInt16 refNum = 0;
    VYStatus err = FSpOpenDF(sourceFile, fsRdPerm, &refNum);
    if (err == kErrNone) {
        err = MakeThumbnailFromPictureFile(refNum, 0, reinterpret_cast<PicHandle>(h), progress);
        // Closed whether or not the thumbnail was made; the result kept is that of the thumbnail,
        // not of the close.
        FSClose(refNum);
    }
    // Covers a failed open as well as a failed thumbnail, so the handle is released on both paths.
    if (err) {
        DisposeHandle(h);
        return err;
    }
    *previewType = kVYPreviewPictureType;
    *previewResult = h;
    return kErrNone;
}

constexpr SelectorEntry kPictPreviewSelectors[] = {
    ROW(ComponentVersion, PictPreviewVersion),
    CANDO,
    ROW(ComponentClose, PictPreviewClose),
    ROW(ComponentOpen, PictPreviewOpen),
    ROW(PreviewShowData, PictPreviewShowData),
    ROW(PreviewMakePreview, PictPreviewMakePreview),
};
constexpr SelectorRange kPreviewRanges[] = {{0x05}};
constexpr SelectorTable kPictPreviewTable{kPictPreviewSelectors, 6, kPreviewRanges};

}  // namespace
}  // namespace misc

constinit const ComponentRegistration kPicturePreviewRegistration{
    .description = {kPreviewComponentType, misc::kVYPicturePreviewSubType, kVistrelManufacturer, 0, 0},
    .entry = PictPreviewComponentDispatch,
    .name = "Picture Preview",
    .info = "Shows a picture fitted into a rectangle; makes a thumbnail of a picture file",
    .version = misc::kVYPicturePreviewVersion,
    .sourceFolder = "misc/preview",
};

VYStatus PictPreviewComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kPictPreviewTable>(params, storage);
}
