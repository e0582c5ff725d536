// The image-file preview ('pnot' under each still file type a graphics importer reads, but
// 'PICT'): a thumbnail of the image drawn through the file's graphics importer.
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/icm/thumbnails.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "misc/preview/preview_components.h"

namespace misc {
namespace {

// The world the image is drawn into: 32-bit, kept apart from the screen's devices.
constexpr GWorldFlags kVYImagePreviewWorldFlags = 0x1000;
constexpr CodecQ kVYImagePreviewQuality = 0x3FF;

struct ImagePreviewNothing {};

VYStatus ImagePreviewOpen(ImagePreviewNothing*, ComponentInstance) { return kErrNone; }
VYStatus ImagePreviewClose(ImagePreviewNothing*, ComponentInstance) { return kErrNone; }
VYStatus ImagePreviewVersion(ImagePreviewNothing*) { return static_cast<VYStatus>(kVYImagePreviewVersion); }

VYStatus ImagePreviewMakePreview(ImagePreviewNothing*, OSType* previewType, Handle* previewResult,
                                 const FSSpec* sourceFile, ICMProgressProcRecord* progress) {
    if (!previewType || !previewResult || !sourceFile) return kErrParam;
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    GraphicsImportComponent importer = nullptr;
    GWorldPtr world = nullptr;
    Rect natural{};
    VYStatus err = GetGraphicsImporterForFile(sourceFile, &importer);
    if (err == kErrNone) err = GraphicsImportGetNaturalBounds(importer, &natural);
    // The natural bounds at the origin, centred in the box, then shrunk to end inside its margin.
    Rect r{};
    const Rect box{0, 0, kVYImagePreviewBox, kVYImagePreviewBox};
    if (err == kErrNone) {
        const Rect atOrigin{0, 0, static_cast<SInt16>(natural.bottom - natural.top),
                            static_cast<SInt16>(natural.right - natural.left)};
        if (!VYFitPreviewFrame(atOrigin, box, kVYPreviewMargin, &r) || r.right <= r.left || r.bottom <= r.top)
            err = kErrParam;
    }
    if (err == kErrNone) err = VYNewGWorld(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, kVYImagePreviewWorldFlags);
    if (err == kErrNone) {
        LockPixels(GetGWorldPixMap(world));
        err = GraphicsImportSetGWorld(importer, world, nullptr);
        if (err == kErrNone) err = GraphicsImportSetBoundsRect(importer, &r);
        if (err == kErrNone) err = GraphicsImportSetQuality(importer, kVYImagePreviewQuality);
        if (err == kErrNone) err = GraphicsImportDraw(importer);
    }
    if (err == kErrNone)
        err = MakeThumbnailFromPixMap(GetGWorldPixMap(world), nullptr, 0, reinterpret_cast<PicHandle>(h), progress);
    if (importer) CloseComponent(importer);
    DisposeGWorld(world);
    if (err) {
        DisposeHandle(h);
        return err;
    }
    *previewType = kVYPreviewPictureType;
    *previewResult = h;
    return kErrNone;
}

constexpr SelectorEntry kImagePreviewSelectors[] = {
    ROW(ComponentVersion, ImagePreviewVersion),
    CANDO,
    ROW(ComponentClose, ImagePreviewClose),
    ROW(ComponentOpen, ImagePreviewOpen),
    ROW(PreviewMakePreview, ImagePreviewMakePreview),
};
constexpr SelectorRange kPreviewRanges[] = {{0x05}};
constexpr SelectorTable kImagePreviewTable{kImagePreviewSelectors, 6, kPreviewRanges};

constexpr ComponentRegistration ImagePreviewRow(OSType fileType) {
    return ComponentRegistration{
        .description = {kPreviewComponentType, fileType, kVistrelManufacturer, 0, 0},
        .entry = VistrelImagePreviewComponentDispatch,
        .name = "Image File Preview",
        .info = "Makes a thumbnail of an image file through its graphics importer",
        .version = kVYImagePreviewVersion,
        .sourceFolder = "misc/preview",
    };
}

}  // namespace
}  // namespace misc

constinit const ComponentRegistration kImagePreviewRegistrations[12] = {
    misc::ImagePreviewRow(kVYJPEGFileType),      misc::ImagePreviewRow(kVYPNGFileType),
    misc::ImagePreviewRow(kVYGIFFileType),       misc::ImagePreviewRow(kVYTIFFFileType),
    misc::ImagePreviewRow(kVYBMPFileType),       misc::ImagePreviewRow(kVYPhotoshopFileType),
    misc::ImagePreviewRow(kVYSGIFileType),       misc::ImagePreviewRow(kVYJPEG2000FileType),
    misc::ImagePreviewRow(kVYImageFileType),     misc::ImagePreviewRow(kVYPhotoCDFileType),
    misc::ImagePreviewRow(kVYPaintFileType),     misc::ImagePreviewRow(kVYTargaFileType),
};

VYStatus VistrelImagePreviewComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kImagePreviewTable>(params, storage);
}
