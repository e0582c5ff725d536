// Picture defaults of the standard image compression component: the picture scan that finds the depth,
// codec type, grey mark and colour table of the images a picture (or picture file) holds, by drawing it
// into a scratch port whose bits and pixel-map procedures only record what they are given.
#include <cstring>

#include "compression/image/std_image_internal.h"
#include "host/core/status.h"
#include "host/graphics/pictures.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace stdimage {

namespace {

// The scan's slots: its scratch port and the instance it scans for. Each thread has its own pair, so two
// threads may scan at once.
thread_local CGrafPtr tScanPort = nullptr;
thread_local StdCGlobals* tScanGlobals = nullptr;

// The instance of the scan running on this thread into the current port, or null.
StdCGlobals* ScanningInstance() {
    GrafPtr port = nullptr;
    GetPort(&port);
    return tScanGlobals != nullptr && port == tScanPort ? tScanGlobals : nullptr;
}

void DropCustomTable(StdCGlobals* g) {
    if (g->colorTable) DisposeCTable(g->colorTable);
    g->colorTable = nullptr;
}

// What a plain or pixel image tells: its depth and, up to 8 bits, whether it is grey or which table it
// uses.
void NoteImage(StdCGlobals* g, const PixMap& pm) {
    int16_t& deepest = g->curSpatial.depth;
    Fixed& grey = g->curTemporal.frameRate;
    if (pm.pmVersion == kVYPlainBitMap) {
        if (deepest == 0) deepest = 1;
        return;
    }
    if (pm.pixelSize <= deepest) return;
    const bool foundBefore = deepest != 0;
    deepest = pm.pixelSize;
    DropCustomTable(g);
    if (pm.pixelSize > 8) {
        grey = 0;
        return;
    }
    const CTabHandle table = pm.pmTable;
    if (table && *table && (*table)->ctSeed == pm.pixelSize + 32) {
        if (!foundBefore) grey = 32;
        return;
    }
    grey = 0;
    if (table && *table) {
        Handle copy = nullptr;
        if (VYrHandToHand(reinterpret_cast<Handle>(table), &copy) == kErrNone)
            g->colorTable = reinterpret_cast<CTabHandle>(copy);
    }
}

// Whether two 256-colour tables hold the same colours in the same order.
bool SameColours(CTabHandle a, CTabHandle b) {
    if (!a || !*a || !b || !*b || (*a)->ctSize != 255 || (*b)->ctSize != 255) return false;
    for (int i = 0; i < 256; ++i) {
        const RGBColor& x = (*a)->ctTable[i].rgb;
        const RGBColor& y = (*b)->ctTable[i].rgb;
        if (x.red != y.red || x.green != y.green || x.blue != y.blue) return false;
    }
    return true;
}

}  // namespace

void SCBitsProc(const PixMap* srcBits, const Rect*, const Rect*, int16_t, RgnHandle) {
    StdCGlobals* g = ScanningInstance();
    if (g == nullptr || srcBits == nullptr) return;
    NoteImage(g, *srcBits);
}

void SCPixProc(PixMapHandle src, const Rect*, const MatrixRecord*, int16_t, RgnHandle, PixMapHandle, const Rect*,
               int16_t) {
    StdCGlobals* g = ScanningInstance();
    if (g == nullptr || src == nullptr || *src == nullptr) return;
    ImageDescriptionHandle desc = nullptr;
    if (GetCompressedPixMapInfo(*src, &desc, nullptr, nullptr, nullptr, nullptr) != kErrNone) {
        NoteImage(g, **src);
        return;
    }
    ImageDescriptionFields fields{};
    if (GetImageDescriptionFields(desc, &fields) == kErrNone) {
        const bool isGrey = fields.depth >= 33 && fields.depth <= 40;
        const int16_t depth = isGrey ? static_cast<int16_t>(fields.depth - 32) : fields.depth;
        int16_t& deepest = g->curSpatial.depth;
        Fixed& grey = g->curTemporal.frameRate;
        if (depth >= deepest) {
            const bool foundBefore = deepest != 0;
            deepest = depth;
            g->curSpatial.codecType = fields.cType;
            if (isGrey && !foundBefore) grey = 32;
            if (!isGrey && foundBefore) grey = 0;
            if (fields.clutID == 0) {
                CTabHandle table = nullptr;
                if (GetImageDescriptionCTable(desc, &table) == kErrNone) {
                    DropCustomTable(g);
                    g->colorTable = table;
                }
            }
        }
    }
    // The scan has what it came for: the picture stops before the image is decompressed.
    LMSetPWErr(-1);
}

VYStatus SearchPicture(StdCGlobals* g, PicHandle picture, int16_t refNum, Boolean motion) {
    if ((picture == nullptr && refNum == 0) || (g->testImageFlags & 0x4)) {
        SelectDefaults(g, 0, 32, 0, motion);
        return kErrNone;
    }
    Rect frame{};
    if (picture != nullptr) {
        // A handle too short for the header has no frame to draw in.
        if (!VYGetPictureFrame(picture, &frame)) return -1;
    } else if (VYStatus err = GetPictureFileHeader(refNum, &frame, nullptr)) {
        return err;
    }

    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const Rect one{0, 0, 1, 1};
    GWorldPtr port = nullptr;
    if (VYStatus err = VYNewGWorld(&port, k32ARGBPixelFormat, &one, nullptr, nullptr, 0)) return err;
    SetGWorld(port, nullptr);
    const Rect none{0, 0, 0, 0};
    ClipRect(&none);  // an empty clip: nothing is drawn
    CQDProcs procs{};
    if (CQDProcsPtr own = GetPortGrafProcs(port))
        procs = *own;
    else
        SetStdCProcs(&procs);
    procs.bitsProc = SCBitsProc;
    procs.pixProc = SCPixProc;
    SetPortGrafProcs(port, &procs);
    CGrafPtr const savedScanPort = tScanPort;
    StdCGlobals* const savedScanGlobals = tScanGlobals;
    tScanPort = port;
    tScanGlobals = g;

    g->curSpatial.codecType = 0;
    g->curSpatial.depth = 0;
    g->curTemporal.frameRate = 0;
    DropCustomTable(g);

    if (picture != nullptr) {
        DrawPicture(picture, &frame);
    } else {
        DrawPictureFile(refNum, &frame, nullptr);
        LMSetPWErr(kErrNone);
    }

    Fixed greyMark = g->curTemporal.frameRate;
    if (g->colorTable && *g->colorTable && (*g->colorTable)->ctSize == 255) {
        for (const int16_t standard : {int16_t{8}, int16_t{40}}) {
            CTabHandle table = GetCTable(standard);
            const bool same = SameColours(g->colorTable, table);
            if (table) DisposeCTable(table);
            if (same) {
                DropCustomTable(g);
                if (standard == 40) greyMark = 32;
                break;
            }
        }
    }
    const CodecType found = g->curSpatial.codecType;
    const int16_t depth = g->curSpatial.depth;
    tScanPort = savedScanPort;
    tScanGlobals = savedScanGlobals;
    SetPortGrafProcs(port, nullptr);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(port);
    SelectDefaults(g, found, depth, static_cast<int16_t>(greyMark), motion);
    return kErrNone;
}

VYStatus StdCDefaultPictHandleSettings(StdCGlobals* g, PicHandle picture, int16_t motion) {
    return SearchPicture(g, picture, 0, motion != 0);
}

VYStatus StdCDefaultPictFileSettings(StdCGlobals* g, int16_t refNum, int16_t motion) {
    return SearchPicture(g, nullptr, refNum, motion != 0);
}

}  // namespace stdimage
