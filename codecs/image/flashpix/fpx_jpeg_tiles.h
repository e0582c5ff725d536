// JPEG tiles: TJPEGDECompressor hands each 64 x 64 JPEG tile of a FlashPix resolution to the bundle's JPEG
// decompressor component ('imdc'/'jpeg'), one band call per tile, straight into the draw place at its write
// pointer. The tables a tile names by number are read once from the image contents property set and sent in
// front of a tile only when they differ from the ones sent last (the decompressor keeps them for the tiles
// after). Two private extensions of the tile description tell the decompressor how the tile's channels are
// coded ('inpx') and which pixel format to write ('dspx').
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kVYFPXJPEGHighestTableID = 0x03000002;  // image contents: the highest table number
inline constexpr UInt32 kVYFPXJPEGTablesBaseID = 0x03000001;     // + (n << 16): the tables of number n
inline constexpr UInt32 kVYFPXJPEGTableLimit = 256;              // table numbers are one byte
inline constexpr int16_t kVYFPXTileSide = 64;
inline constexpr int32_t kVYFPXTileConditionFlags = 0x1801;      // every tile: first and last band, new destination
inline constexpr int32_t kVYFPXTilePrepareConditionFlags = 0x1805;  // the preparation after a reset
inline constexpr int32_t kVYFPXRowBytesMask = 0x3FFF;
inline constexpr int16_t kVYFPXTileTransferMode = 64;
inline constexpr SInt8 kVYFPXTileMatrixFlags = 0x40;
inline constexpr CodecQ kVYFPXTileQuality = 512;
inline constexpr OSType kVYFPXTileVendor = 0x62726E6B;  // 'brnk'
inline constexpr OSType kVYFPXInputPixelsExtension = 0x696E7078;    // 'inpx'
inline constexpr OSType kVYFPXDisplayPixelsExtension = 0x64737078;  // 'dspx'

class TJPEGDECompressor : public TFPXBasicObject {
public:
    explicit TJPEGDECompressor(TFPX_OLEPropertySet* contents);
    ~TJPEGDECompressor() override;
    TJPEGDECompressor(const TJPEGDECompressor&) = delete;
    TJPEGDECompressor& operator=(const TJPEGDECompressor&) = delete;

    VYStatus Reset();
    // Decodes one tile into the draw place at its write pointer (the depth is not used). 0 also when the JPEG
    // decompressor failed: LastTileFailed then says so, for the tile reader to report after its last tile.
    VYStatus DecompressATile(long colourType, unsigned char tableNumber, unsigned char** data, unsigned long size,
                             short depth, FPXDrawPlace* dp);
    bool LastTileFailed() const { return fLastTileFailed; }
    void ClearLastTileFailed() { fLastTileFailed = false; }

    UInt32 GetHighestTableNumber() const { return fHighestTable; }
    SInt32 GetLastTablesSent() const { return fLastTablesSent; }
    SInt32 GetTileCounter() const { return fTileCounter; }
    ImageDescriptionHandle GetTileDescription() const { return fTileDescription; }

private:
    TFPX_OLEPropertySet* fContents = nullptr;            // not owned
    std::vector<std::unique_ptr<std::vector<UInt8>>> fTables;  // by table number; entry 0 unused
    UInt32 fHighestTable = 0;
    SInt32 fLastTablesSent = -1;
    ImageDescriptionHandle fTileDescription = nullptr;
    ComponentInstance fDecompressor = nullptr;
    SInt32 fTileCounter = 0;
    MatrixRecord fIdentity{};
    CodecDecompressParams fParams{};
    CodecCapabilities fCapabilities{};
    OSType fLastColourType = 0;
    OSType fLastPixelFormat = 0;
    bool fLastTileFailed = false;
};
