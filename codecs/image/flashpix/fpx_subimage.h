// Sub-images: TSubImageObject is one opened resolution of a FlashPix image: its storage, the header stream
// with the resolution's size and tile table, and the data stream with the 64 x 64 tiles. ReadTiles writes
// the tiles of a rectangle (in tiles) into a draw place: JPEG tiles through the JPEG tile decompressor,
// uncompressed and single-colour tiles converted here, one 32-bit pixel per image pixel with alpha on top
// (one byte for grey and alpha-only images in 8-bit draw places), still in the image's colour space.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_jpeg_tiles.h"
#include "codecs/image/flashpix/fpx_property_set.h"

struct SubImageResDesp {
    UInt32 width;
    UInt32 height;
    FPXColorDescription colour;
};

inline constexpr UInt32 kVYFPXTileEntryLength = 16;
inline constexpr UInt32 kVYFPXCompressionUncompressed = 0;
inline constexpr UInt32 kVYFPXCompressionSingleColour = 1;
inline constexpr UInt32 kVYFPXCompressionJPEG = 2;

struct FPXTileEntry {
    UInt32 offset;
    UInt32 size;
    UInt32 compression;
    UInt32 subtype;
};

class TSubImageObject : public TFPXBasicObject {
public:
    TSubImageObject(TFPX_OLEStorage* storage, long resolution, SubImageResDesp description);
    ~TSubImageObject() override;
    TSubImageObject(const TSubImageObject&) = delete;
    TSubImageObject& operator=(const TSubImageObject&) = delete;

    VYStatus SetAliasDecompressor(TJPEGDECompressor* decompressor);
    VYStatus InitlizeTileMessageSet();
    // Tiles of tileRect (right and bottom exclusive) into the draw place, whose buffer begins at the
    // rectangle's first tile. Tiles outside the resolution are skipped. A failing tile ends the read; a JPEG
    // tile the decompressor could not decode does not, but the read then ends with -50007.
    VYStatus ReadTiles(FPXDrawPlace* dp, SubImageResDesp** out, Rect tileRect, float** constantColour);
    VYStatus ReadSingleTile(unsigned long tile, FPXDrawPlace* dp, float** constantColour);
    VYStatus DoSingleColorTile(unsigned long colour, long colourType, FPXDrawPlace* dp, float** constantColour);
    VYStatus DoUncompressedTile(unsigned char** data, unsigned long size, short depth, long colourType,
                                FPXDrawPlace* dp, float** constantColour);

    UInt32 GetWidth() const { return fWidth; }
    UInt32 GetHeight() const { return fHeight; }
    UInt32 GetNumberOfTiles() const { return fNumberOfTiles; }
    UInt32 GetTileColumns() const { return fTileColumns; }
    UInt32 GetTileRows() const { return fTileRows; }
    UInt32 GetNumberOfChannels() const { return fChannels; }
    const std::vector<FPXTileEntry>& GetTileTable() const { return fTileTable; }
    bool TileTableLoaded() const { return fTileTableLoaded; }
    const SubImageResDesp& GetDescription() const { return fDescription; }
    TFPX_OLEStorage* GetStorage() const { return fStorage; }

private:
    UInt32 fHeaderLength = 0, fWidth = 0, fHeight = 0, fNumberOfTiles = 0, fTileHeight = 0, fTileWidth = 0,
           fChannels = 0, fTileTableOffset = 0, fTileEntryLength = 0;
    UInt32 fTileRows = 0, fTileColumns = 0;
    SubImageResDesp fDescription{};
    TFPX_OLEStorage* fStorage = nullptr;  // not owned
    std::vector<FPXTileEntry> fTileTable;
    std::vector<UInt8> fTileData;  // the current tile's bytes
    bool fTileTableLoaded = false;
    TFPX_OLEStorage* fResolution = nullptr;
    TFPX_OLEStream* fHeader = nullptr;
    TFPX_OLEStream* fData = nullptr;
    TJPEGDECompressor* fDecompressor = nullptr;  // not owned
};

// The intersection filled with a constant colour, each pixel's top byte kept (32-bit draw places only).
void FPXConstantFill(const float* constant, FPXDrawPlace* dp);
