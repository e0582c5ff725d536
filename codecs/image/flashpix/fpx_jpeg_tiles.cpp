/*
 * Decodes 64 x 64 JPEG tiles one at a time by filling one parameter record, preparing the
 * decompressor component with it, and then making a band call per tile. The constructor reads the
 * highest table number, builds the tile description and opens the component; a step that fails
 * sets the constructor flag and leaves the rest undone. DecompressATile loads and caches tables on
 * demand, and joins them to the tile data when their number differs from the last one sent. The
 * tile counter drives the preparation: Reset puts it back to 0, so the next tile prepares the
 * component and sends its tables again.
 */
#include "codecs/image/flashpix/fpx_jpeg_tiles.h"

#include <cstring>

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// A 4-byte big-endian extension of the tile description, replacing the one it held.
VYStatus ReplaceExtension(ImageDescriptionHandle desc, OSType type, UInt32 value) {
    // The old extension has to go before the new one is added, or the description would collect
    // one per change.
    RemoveImageDescriptionExtension(desc, type, 1);  // absent the first time
    Handle h = NewHandle(4);
    if (h == nullptr) return kErrMemFull;
    // Written byte by byte, so the order does not depend on the host: 0x696E7078 becomes 69 6E 70
    // 78.
    const UInt8 be[4] = {static_cast<UInt8>(value >> 24), static_cast<UInt8>(value >> 16),
                         static_cast<UInt8>(value >> 8), static_cast<UInt8>(value)};
    std::memcpy(*h, be, 4);
    const VYStatus err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

}  // namespace

TJPEGDECompressor::TJPEGDECompressor(TFPX_OLEPropertySet* contents) : fContents(contents) {
    if (contents == nullptr) {
        SetConstructorFlag(kErrParam);
        return;
    }
    TFPX_OLEProperty* prop = nullptr;
    if (contents->GetProperty(kVYFPXJPEGHighestTableID, &prop) && prop != nullptr) {
        fHighestTable = static_cast<UInt32>(static_cast<unsigned long>(*prop));
    }
    // A property that GetProperty hands out belongs to the caller, here and in DecompressATile.
    delete prop;
    if (fHighestTable >= kVYFPXJPEGTableLimit) {
        SetConstructorFlag(kVYFPXErrJPEGTile);
        return;
    }
    // Indexed directly by table number, so a highest number of 3 needs four entries. With 0 the
    // cache stays empty and any tile that names a table is refused.
    if (fHighestTable > 0) fTables.resize(fHighestTable + 1);
    SetIdentityMatrix(&fIdentity);
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.vendor = kVYFPXTileVendor;
    f.temporalQuality = kVYFPXTileQuality;
    f.spatialQuality = kVYFPXTileQuality;
    f.width = kVYFPXTileSide;
    f.height = kVYFPXTileSide;
    f.hRes = f.vRes = 0x00480000;
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    if (NewImageDescription(f, &fTileDescription) != kErrNone || fTileDescription == nullptr) {
        // Cleared on failure, as fDecompressor is below, because the destructor releases whatever
        // is not null.
        fTileDescription = nullptr;
        SetConstructorFlag(kErrMemFull);
        return;
    }
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, FourCC("jpeg"), &fDecompressor)) {
        fDecompressor = nullptr;
        SetConstructorFlag(err);
        return;
    }
    std::memset(&fParams, 0, sizeof fParams);
    std::memset(&fCapabilities, 0, sizeof fCapabilities);
}

TJPEGDECompressor::~TJPEGDECompressor() {
    if (fDecompressor != nullptr) CloseComponent(fDecompressor);
    if (fTileDescription != nullptr) DisposeHandle(reinterpret_cast<Handle>(fTileDescription));
}

VYStatus TJPEGDECompressor::Reset() {
    // Only the counter and the table memory start over. The cached tables and the two description
    // extensions stay valid across a reset.
    fTileCounter = 0;
    fLastTablesSent = -1;
    return kErrNone;
}

VYStatus TJPEGDECompressor::DecompressATile(long colourType, unsigned char n, unsigned char** data,
                                            unsigned long size, short, FPXDrawPlace* dp) {
    // Cleared on each call, so the flag speaks for the latest tile only. Refused input comes back
    // as a status, while a failure in the component sets this flag and returns 0.
    fLastTileFailed = false;
    if (dp == nullptr || data == nullptr || *data == nullptr || fContents == nullptr || fTileDescription == nullptr)
        return kErrParam;
    if (fDecompressor == nullptr) return kVYFPXErrJPEGTile;
    // The size ends up in the signed 32-bit bufferSize.
    if (size > 0x7FFFFFFFul) return kErrParam;

    // The decompressor writes with the row bytes it was prepared with: a draw place of other rows (or
    // another pixel size) prepares it again, and the tables are sent again with it.
    if (fTileCounter > 0 && ((dp->pixMap.rowBytes & kVYFPXRowBytesMask) != fParams.dstPixMap.rowBytes ||
                             dp->pixMap.pixelSize != fParams.dstPixMap.pixelSize ||
                             dp->pixMap.pixelFormat != fParams.dstPixMap.pixelFormat))
        Reset();

    unsigned char* tile = *data;
    unsigned long tileSize = size;
    // Must live until the band call at the end, since tile may point into it.
    std::vector<UInt8> joined;
    if (n != 0) {
        // A number the image contents does not declare would index past the cache: refused like missing tables.
        if (n > fHighestTable || fTables.size() <= n) return kVYFPXErrMissing;
        if (!fTables[n]) {
            TFPX_OLEProperty* prop = nullptr;
            // For n = 2 the id is 0x03000001 + 0x00020000 = 0x03020001.
            const UInt32 id = kVYFPXJPEGTablesBaseID + (static_cast<UInt32>(n) << 16);
            if (!fContents->GetProperty(id, &prop) || prop == nullptr) {
                delete prop;
                return kVYFPXErrMissing;
            }
            const BLOB* blob = prop->GetPropType() == kVY_VT_BLOB ? static_cast<BLOB*>(*prop) : nullptr;
            // An empty blob is accepted and cached as an empty table, but a size without data
            // counts as missing.
            if (blob == nullptr || (blob->cbSize > 0 && blob->pBlobData == nullptr)) {
                delete prop;
                return kVYFPXErrMissing;
            }
            fTables[n] = std::make_unique<std::vector<UInt8>>(blob->pBlobData, blob->pBlobData + blob->cbSize);
            delete prop;
        }
        // Tables go in front only when the number changes: tiles naming 1, 1, 2 send tables with
        // the first and the third. Tiles with number 0 skip this block and leave the remembered
        // number alone.
        if (static_cast<SInt32>(n) != fLastTablesSent) {
            const std::vector<UInt8>& tables = *fTables[n];
            if (size > 0x7FFFFFFFul - tables.size()) return kErrParam;  // the joined stream passes 2^31
            joined.reserve(tables.size() + size);
            joined.insert(joined.end(), tables.begin(), tables.end());
            joined.insert(joined.end(), tile, tile + size);
            tile = joined.data();
            tileSize = joined.size();
            fLastTablesSent = n;
        }
    }

    OSType format = 0;
    if (VYStatus err = GetDrawPlacePixFormat(dp, &format)) return err;
    const OSType colour = static_cast<OSType>(colourType);
    // The remembered pair is updated only after both extensions are in place, so a failure
    // half-way makes the next tile replace both again.
    if (colour != fLastColourType || format != fLastPixelFormat) {
        if (VYStatus err = ReplaceExtension(fTileDescription, kVYFPXInputPixelsExtension, colour)) return err;
        if (VYStatus err = ReplaceExtension(fTileDescription, kVYFPXDisplayPixelsExtension, format)) return err;
        fLastColourType = colour;
        fLastPixelFormat = format;
    }

    fParams.data = reinterpret_cast<Ptr>(tile);
    fParams.bufferSize = static_cast<int32_t>(tileSize);
    fParams.frameNumber = ++fTileCounter;
    fParams.conditionFlags = kVYFPXTileConditionFlags;
    // First tile since construction or a reset. The fields set here persist in fParams for the
    // tiles that follow, which change only data, size, frame number, flags and destination
    // address.
    if (fTileCounter == 1) {
        fParams.conditionFlags = kVYFPXTilePrepareConditionFlags;
        std::memset(&fCapabilities, 0, sizeof fCapabilities);
        fParams.capabilities = &fCapabilities;
        fParams.sequenceID = 0;
        fParams.imageDescription = fTileDescription;
        fParams.startLine = 0;
        fParams.stopLine = kVYFPXTileSide;
        fParams.callerFlags = 0;
        fParams.progressProcRecord = ICMProgressProcRecord{};
        fParams.completionProcRecord = ICMCompletionProcRecord{};
        fParams.dataProcRecord = ICMDataProcRecord{};
        fParams.port = dp->port;
        fParams.dstPixMap = dp->pixMap;
        // Stored masked, because the check for a changed draw place compares masked row bytes with
        // this field.
        fParams.dstPixMap.rowBytes = static_cast<decltype(fParams.dstPixMap.rowBytes)>(
            fParams.dstPixMap.rowBytes & kVYFPXRowBytesMask);
        fParams.maskBits = nullptr;
        fParams.mattePixMap = nullptr;
        fParams.srcRect = Rect{0, 0, kVYFPXTileSide, kVYFPXTileSide};
        fParams.dstRect = fParams.srcRect;
        fParams.matrix = &fIdentity;
        fParams.accuracy = kVYFPXTileQuality;
        fParams.transferMode = kVYFPXTileTransferMode;
        fParams.matrixFlags = kVYFPXTileMatrixFlags;
        fParams.matrixType = 0;
        if (ImageCodecPreDecompress(fDecompressor, &fParams) != kErrNone) {
            fTileCounter = 0;  // prepared again at the next tile
            fLastTablesSent = -1;
            fLastTileFailed = true;
            return kErrNone;
        }
    }
    // Set for every tile after the preparation, since each tile lands at its own write pointer.
    fParams.dstPixMap.baseAddr = dp->writePtr;
    if (ImageCodecBandDecompress(fDecompressor, &fParams) != kErrNone) fLastTileFailed = true;
    return kErrNone;
}
