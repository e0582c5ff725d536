// What the one-shot compression calls, compression sequences and compression sessions share: opening the
// compressor a codec argument names, filling the description, preparing the codec (PreCompress) and
// compressing one frame band by band, with the source brought to the form the codec asked for.
#pragma once

#include <cstdint>

#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"

struct ICMPixelConversionHelper;

namespace icm_compress {

// The compressor a codec argument names: a configured instance the caller opened (used, never closed
// here), or a component or codec choice, which is opened here and closed by Close().
struct Compressor {
    ComponentInstance instance = nullptr;
    bool owned = false;
    void Close();
};
// kErrNoCodec when nothing of that type serves the argument.
VYStatus OpenCompressor(CodecType cType, CompressorComponent codec, Compressor* out);

// The capability flag of a codec that asks for its source scaled to the parameters' requested buffer
// width and height.
inline constexpr int32_t kCodecWantsScaledSource = 0x00800000;

// The progress procedure a codec is given for a caller's record: none for a missing record or a null
// procedure; for the default display (-1) the host's, which shows the progress component's dialog
// (host/icm/default_progress.h), or none when no progress component is registered.
ICMProgressProcRecord ProgressFor(const ICMProgressProcRecord* record);

// The depth a compression stores: the one asked for, else the source's pixel size.
int16_t DepthFor(PixMapHandle src, int16_t colorDepth);

// The source rectangle of a call: the one given, which must lie inside the pixel map and not be empty,
// else the pixel map's bounds. kErrParam otherwise (and for a missing or malformed pixel map).
VYStatus SourceRect(PixMapHandle src, const Rect* given, Rect* out);

// Makes desc (resized) the description of a compression: the fixed part for the codec type, the
// rectangle's size, the depth and the spatial quality, the codec's vendor, version and type name from its
// information, the source's resolution, and for an indexed depth a colour table (the one given, else the
// source's own when it has that depth; without either the standard table of the depth).
VYStatus FillDescription(ImageDescriptionHandle desc, ComponentInstance codec, CodecType cType, PixMapHandle src,
                      const Rect& rect, int16_t depth, CodecQ spatialQuality, CTabHandle ctable);

// A frame's pixels: a caller's pixel map and rectangle in any format (converted when the codec reads
// another), or, when staged, a world the engine made in the codec's form (rect its whole frame).
struct FrameSource {
    PixMapHandle pixMap = nullptr;
    Rect rect{};
    bool staged = false;
};

// A prepared codec and the road of its source, from what PreCompress answered.
//
// The codec reads its source in the format it asked for (the parameters' wanted source pixel type, else
// the format of its wanted pixel size, 24 read as 32-bit ARGB; else the source's own), at the size it
// asked for (kCodecWantsScaledSource), extended by its extend width and height (edge pixels repeated).
// A source already in that form is handed over where it lies; any other is converted first (CopyBits for
// the formats graphics draws, rows copied for another format that matches), else kErrCodecNothingToBlit.
// Frames go to the codec in bands of the band minimum rounded up to the band increment (the last takes the
// rest; one band when the minimum is 0 or covers the frame, and always for a planar format). Each band's
// source and previous pixel maps hold that band only: baseAddr its first row, bounds (0, 0, rows, width).
// Draws a frame of one non-planar pixel format into another, at the same size or scaled: graphics where
// it draws both formats; else the pixel-format converters, at the source's size, then graphics to scale
// (in the destination's format when graphics draws it, else in 32-bit ARGB converted once more). The
// converters and the worlds between the steps are kept for the next frame of the same formats and sizes.
class PixelRoad {
  public:
    PixelRoad() = default;
    ~PixelRoad();
    PixelRoad(const PixelRoad&) = delete;
    PixelRoad& operator=(const PixelRoad&) = delete;

    // Draws rect of src into the top-left width x height pixels of dst, whose pixels are of format `to`.
    // kErrCodecNothingToBlit for a planar format or a pair neither graphics nor the converters serve.
    VYStatus Draw(PixMapHandle src, const Rect& rect, PixMapHandle dst, OSType to, int32_t width, int32_t height);

  private:
    struct Converter {
        ICMPixelConversionHelper* helper = nullptr;
        OSType from = 0, to = 0;
        int32_t width = 0, height = 0;
    };
    static VYStatus Convert(Converter* c, const PixMap& s, const Rect& rect, PixMapHandle dst, OSType to);
    static VYStatus World(GWorldPtr* world, OSType format, int32_t width, int32_t height);
    Converter first_, last_;
    GWorldPtr converted_ = nullptr;  // the source converted, at its own size
    GWorldPtr scaled_ = nullptr;     // the source scaled in 32-bit ARGB, before the last conversion
};

class Engine {
  public:
    Engine() = default;
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Prepares codec for frames of src. params holds what the caller sets (description, qualities,
    // caller flags, data rate, packet size, sequence); the engine fills the source and capabilities. When
    // the codec asks for a scaled source, the description's width and height become the requested size.
    VYStatus Prepare(ComponentInstance codec, CodecCompressParams* params, const FrameSource& src);

    // Compresses one frame. params carries the frame's qualities, caller flags, frame number, condition
    // flags (only kCodecConditionFirstFrame is read), data buffer and size and the caller's flush and
    // progress procedures; prev (may be null) is the previous frame. The codec's flush calls pass through a
    // check that every piece lies inside the buffer. The data size the codec writes into the description
    // at the last band must not be negative nor, without a flush procedure, pass the buffer; the
    // description must still be well formed: kErrCodecBadData otherwise. The similarity comes back clamped
    // to 0..255.0.
    VYStatus Compress(CodecCompressParams* params, const FrameSource& src, const FrameSource* prev,
                   int32_t* dataSize, Fixed* similarity);

    // The previous frame the engine keeps for temporal compression, in the codec's form (made and cleared
    // on first use); null when it cannot be made.
    PixMapHandle PreviousFrame();
    // A staged copy of src in a new world the caller disposes.
    VYStatus Stage(const FrameSource& src, GWorldPtr* out);
    // Copies src into the previous frame the engine keeps (after a key frame, which codecs code without
    // touching the previous frame).
    VYStatus KeepAsPrevious(const FrameSource& src);

    OSType wantedFormat() const { return wanted_; }
    int32_t width() const { return width_; }  // the frame the codec reads, before extension
    int32_t height() const { return height_; }

  private:
    VYStatus Road(const FrameSource& src, GWorldPtr* into, PixMap* out);
    VYStatus Convert(const FrameSource& src, GWorldPtr world);
    VYStatus MakeWorld(GWorldPtr* world);
    void CopyStaged(const PixMap& staged, GWorldPtr world) const;

    ComponentInstance codec_ = nullptr;
    CodecCapabilities caps_{};
    OSType wanted_ = 0;
    int32_t width_ = 0, height_ = 0;
    int32_t extendWidth_ = 0, extendHeight_ = 0;
    int32_t bandHeight_ = 0;
    bool scaled_ = false;
    CTabHandle table_ = nullptr;     // the description's colour table, for indexed worlds
    GWorldPtr stage_ = nullptr;      // the converted source
    GWorldPtr prevStage_ = nullptr;  // a converted caller's previous frame
    GWorldPtr previous_ = nullptr;   // the previous frame the engine keeps
    // Sources graphics does not draw ('2vuy' into a 32-bit compressor) go through this.
    PixelRoad road_;
};

// What a compression session needs of the sequence it drives: the compressor instance, the largest frame,
// the source format the compressor reads and the size it reads it at. kErrParam for an unknown sequence.
struct SequenceFacts {
    ComponentInstance codec = nullptr;
    int32_t maxDataSize = 0;
    OSType wantedFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
};
VYStatus GetSequenceFacts(ImageSequence seqID, SequenceFacts* facts);

// Compression sequences have identifiers of a range of their own (bit 30 set), apart from the decompression
// sequences'; CDSequenceBusy and CDSequenceEnd hand those to these two.
bool IsCompressionSequence(ImageSequence id);
VYStatus CompressionSequenceBusy(ImageSequence seqID);
VYStatus EndCompressionSequence(ImageSequence seqID);
inline constexpr ImageSequence kFirstCompressionSequenceID = 0x40000000;

// Data sources of a compression sequence (CDSequenceNewDataSource, CDSequenceSetSourceData and
// CDSequenceDisposeDataSource hand them here): a list handed to the compressor with every frame
// (CodecCompressParams::sourceData). Changes wait until no frame is in the compressor; one made from
// inside the compressor is refused. kErrParam for a sequence or source of none of them.
VYStatus CompressionSequenceNewDataSource(ImageSequence seqID, CDSequenceDataSourcePtr* source, OSType sourceType,
                                       int32_t sourceInputNumber, Handle dataDescription);
VYStatus CompressionSequenceSetSourceData(CDSequenceDataSourcePtr source, void* data, int32_t dataSize);
VYStatus CompressionSequenceDisposeDataSource(CDSequenceDataSourcePtr source);

}  // namespace icm_compress
