// The Sorenson Video codec kit: the SVQ1 decoder and encoder and the SVQ3 decoder, as the Sorenson
// Video components call them, over the system's codec library (libavcodec's svq1 and svq3 coders) and
// its scaler. The kit's results are its own: 0 is success and the negative results below are what the
// components map to host status codes (the SVQ3 objects answer 0, or 6 for data they cannot read).
//
// Frames decoded by the SVQ1 decoder are kept in the 4:1:0 planar form that the 'syv9' transfer codec
// reads: a header of five big-endian words (luma offset, luma row bytes, first chroma offset, chroma row
// bytes, second chroma offset; offsets from the header's first byte), then the planes, each sample a
// big-endian 16-bit word holding an 8-bit value.
//
// Threads: every kit object belongs to the one instance that made it, which calls it one call at a time.
// The decoder and encoder tables are shared; the kit itself keeps nothing else between objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Results of the SVQ1 coders ----
inline constexpr int32_t kSVResultOK = 0;
inline constexpr int32_t kSVResultMemory = -1;    // an allocation failed
inline constexpr int32_t kSVResultBadData = -2;   // the frame cannot be read
inline constexpr int32_t kSVResultNoFrame = -3;   // nothing was decoded or coded
inline constexpr int32_t kSVResultBadDepth = -4;  // a source the converters do not take
inline constexpr int32_t kSVResultParam = -5;     // a size or pointer out of range
inline constexpr int32_t kSVResultNoCoder = -6;   // the system's library or its coder is missing

// ---- Shared blocks ----
void* SVAllocSharedPtrClearFunc(size_t size);  // zero-filled, or nullptr
void SVFreePtrFunc(void* block);
void* SVAllocPtrClearAlignedFunc(size_t size, size_t alignment);  // zero-filled, or nullptr
void SVFreePtrAlignedFunc(void* block);

// ---- SVQ1 decoding ----

// The decoder tables all decoders of a process share: the system's decoder, found once.
struct SVDecTables;
SVDecTables* DecTablesBegin(int32_t version);  // nullptr when the system's svq1 decoder is missing
void DecTablesClose(SVDecTables* tables);

// The frame buffers, held by display number, and the numbers of the frame being decoded.
inline constexpr int32_t kSVDecodeBuffers = 2;
struct SVDecodeMemory {
    int32_t displayNumber;  // in: the buffer the next DecompressFrame decodes into
    int32_t frameCounter;   // in: the frame counter before that frame
    int32_t rowBytes;       // of each frame buffer, so that rowBytes x (padded height - 3) holds it all
    int32_t lumaWidth, lumaHeight, chromaWidth, chromaHeight;  // of the planes, in samples
    uint8_t* buffers[kSVDecodeBuffers];  // each rowBytes x padded height bytes
};
// The frame buffer that holds the frame of `displayNumber`.
uint8_t* SVFrameBuffer(const SVDecodeMemory* memory, int32_t displayNumber);
int32_t AllocateDecodeMemory(SVDecodeMemory** memory, int32_t lumaWidth, int32_t lumaHeight, int32_t chromaWidth,
                             int32_t chromaHeight, int32_t paddedHeight);
void FreeDecodeMemory(SVDecodeMemory* memory);

struct SVDecompressContext;
int32_t DecompressFrameBegin(SVDecompressContext** context, int32_t paddedWidth, int32_t paddedHeight,
                             int32_t lumaWidth, int32_t chromaWidth, SVDecTables* tables);
void DecompressFrameClose(SVDecompressContext* context);

// The display number of the frame at `frame` (its decode order: SVQ1 frames are shown as they come);
// *frameCounter advances for the next frame.
int32_t GetImageDisplayNum(const uint8_t* frame, int32_t* frameCounter);

// A frame to decode: its bytes and their count (0: not known).
struct SVCompressedBuffer {
    const uint8_t* data;
    int32_t size;
    int32_t reserved;
};
// Decodes the frame into the buffer of memory->displayNumber.
int32_t DecompressFrame(SVDecompressContext* context, SVDecodeMemory* memory, const SVCompressedBuffer* frame);

// The frame's length in bytes, 0 when it cannot be measured (the frame does not say it: always 0).
int32_t BSWalk(const uint8_t* frame, int32_t width, int32_t height);

// ---- SVQ1 encoding ----

inline constexpr int32_t kSVResultTooLarge = -7;  // the frame does not fit the output buffer

// The encoder tables all encoders of a process share: the system's encoder, found once.
struct SVEncTables;
SVEncTables* EncTablesBegin(int32_t version);  // nullptr when the system's svq1 encoder is missing
void EncTablesClose(SVEncTables* tables);

// The kit's globals: the tables pointer (set once by the first compressor), the block height and the
// chroma ratios of its planes, and whether it may take temporary memory.
extern std::atomic<SVEncTables*> gSVEncTables;
inline constexpr int32_t kSVBlockHeight = 16;
inline constexpr int32_t kSVChromaRowRatio = 4;
inline constexpr int32_t kSVChromaColumnRatio = 4;
extern std::atomic<int32_t> gSVUseTemporaryMemory;

struct SVEncodeMemory;
// The compression record: the sequence's encoder and the settings of each frame, and what the frame gave.
struct COMPRESSINFO {
    SVEncodeMemory* memory;  // attached by AllocateEncodeMemory
    int32_t width, height;
    int32_t dataRate;      // bytes a second, 0 none
    int32_t keyFrameRate;  // frames between key frames
    float framesPerSecond;
    int32_t quality;  // percent (0..100), or 1023 for the best
    int32_t keyFrame;  // in: code this frame as a key frame
    int32_t encoderParams[11];  // the settings' encoder parameters (offsets 16-28, 292, 404-424)
    int32_t option;             // the settings' two-valued option
    float fineTuning;           // the settings' single-precision value, or 0
    int32_t multiprocessing;
    int32_t compressedSize;  // out
    int32_t similarity;      // out: 0 for a key frame
};
int32_t AllocateEncodeMemory(COMPRESSINFO* info);
void FreeEncodeMemory(COMPRESSINFO* info);
int32_t CompressFrameBegin(COMPRESSINFO* info, int32_t width, int32_t height, int32_t flags);
// The output: its address and size in, the frame's size out.
struct SVBufferRecord {
    uint8_t* data;
    int32_t size;
    int32_t compressedSize;
};
// Codes the YVU9 planes (Y, V, U; the padded sizes of the conversion record the planes were made for).
int32_t CompressFrame(COMPRESSINFO* info, const uint8_t* y, const uint8_t* v, const uint8_t* u, SVBufferRecord* out);
void CompressFrameClose(COMPRESSINFO* info);

// What the converters need of the source and the planes.
struct SVConvertInfo {
    int32_t width, height;           // of the frame
    int32_t rowBytes;                // of the source
    int32_t pixelSize;               // 24 or 32 (RGB sources)
    int32_t lumaWidth, lumaHeight;   // padded planes
    int32_t chromaWidth, chromaHeight;
};
// 24-bit (R, G, B) or 32-bit (A, R, G, B) pixels to video-range BT.601 YVU9 planes.
int32_t ConvertRGBToYVU(const SVConvertInfo* info, uint8_t* y, uint8_t* v, uint8_t* u, const uint8_t* source);
// Packed 4:2:2 'yuvs' (unsigned chroma) or 'yuvu' (signed chroma) to YVU9 planes.
int32_t ConvertYUV2ToYVU9(const SVConvertInfo* info, uint8_t* y, uint8_t* v, uint8_t* u, const uint8_t* source,
                          uint32_t format);
// The largest frame the encoder writes for a picture of this size.
int32_t GetMaxFifoSize(int32_t width, int32_t height);

// The factory settings: the 428-byte stored settings record (big-endian).
inline constexpr int32_t kSVSettingsSize = 428;
void SetFactoryDefaultStateSettings(uint8_t* settings);

// ---- SVQ3 decoding ----
//
// The SVQ3 decoder, its frame buffer and its colour converter are objects. Their results: 0 success,
// 6 data the decoder cannot read, any other non-zero value a failure.
inline constexpr int32_t kSV3ResultOK = 0;
inline constexpr int32_t kSV3ResultFailed = 1;
inline constexpr int32_t kSV3ResultBadData = 6;
inline constexpr int32_t kSV3ResultNoHeader = 11;  // the compressor has no sequence header
inline constexpr int32_t kSV3ResultHostError = 19;
inline constexpr int32_t kSV3ResultNoRoom = 12;  // the frame does not fit the output

// The frame buffer attributes: words 0 and 1 the picture's width and height, 2 and 3 the planes' padded
// width and height, 12 non-zero when the frames may be drawn as packed 4:2:2 (byte samples).
struct SV3FrameBufferAttributes {
    int32_t words[13];
};

// What DecompressFrame is given and reports.
struct SV3DecodeParams {
    int32_t alphaPresent;      // out: the frame carries an alpha plane
    int32_t alphaDescription;  // out: its alpha type
    int32_t colourMatrix;      // out: the conversion's matrix (0 BT.601, 1 BT.709)
    int32_t colourRange;       // out: 0 video range, 1 full range
    int32_t highQuality;       // in
    int32_t display;           // in: 0 decodes only
    int32_t frameNumber;       // in
};

class FrameBuffer_c {
  public:
    virtual ~FrameBuffer_c() = default;
    virtual int32_t OpenFrameBuffer(const SV3FrameBufferAttributes* attributes) = 0;
    virtual int32_t CloseFrameBuffer() = 0;
};

class ColorConverter_c {
  public:
    virtual ~ColorConverter_c() = default;
    virtual int32_t OpenColorConverter(int32_t format1, int32_t format2) = 0;
    virtual int32_t CloseColorConverter() = 0;
    virtual int32_t SetYUVToRGBCoeff(int32_t matrix, int32_t range) = 0;
    // 4:2:0 byte planes to 32-bit ARGB (bytes A, R, G, B), alpha 255.
    virtual int32_t ConvertY420ToRGB32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t lumaRowBytes,
                                       int32_t chromaRowBytes, int32_t width, int32_t height, int32_t dstRowBytes,
                                       uint8_t* dst) = 0;
    // The same with an alpha plane (of luma row bytes `alphaRowBytes`).
    virtual int32_t ConvertYUVToRGBA(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* fourth,
                                     const uint8_t* alpha, int32_t lumaRowBytes, int32_t chromaRowBytes,
                                     int32_t alphaRowBytes, int32_t width, int32_t height, int32_t dstRowBytes,
                                     int32_t alphaType, uint8_t* dst) = 0;
    // 4:2:0 byte planes to packed 'yuvs' (Y0 Cb Y1 Cr, unsigned chroma) or 'yuvu' (signed chroma).
    virtual int32_t ConvertByteY420ToYUY2(int32_t width, int32_t height, int32_t lumaRowBytes,
                                          int32_t chromaRowBytes, int32_t alphaRowBytes, const uint8_t* y,
                                          const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                                          uint32_t dstFormat, int32_t dstRowBytes, uint8_t* dst) = 0;
};

class CIADecompress_c {
  public:
    virtual ~CIADecompress_c() = default;
    virtual int32_t QueryFrameBufferAttributes(int32_t width, int32_t height, SV3FrameBufferAttributes* attributes) = 0;
    virtual int32_t DecompressFrameBegin(int32_t width, int32_t height, int32_t* format1, int32_t* format2) = 0;
    virtual int32_t DecompressFrameEnd() = 0;
    virtual int32_t StartFrameSequence(FrameBuffer_c* frameBuffer) = 0;
    virtual int32_t SequenceHeader(const uint8_t* header, int32_t size) = 0;
    // 0 key, 1 difference, 2 and 3 droppable; read from the frame alone.
    virtual int32_t GetFrameType(const uint8_t* frame, int32_t size, int32_t* type) = 0;
    virtual int32_t DecompressFrame(const uint8_t* frame, int32_t size, FrameBuffer_c* frameBuffer,
                                    SV3DecodeParams* params) = 0;
    // The frame to show: its planes (of the padded size) and their row bytes.
    virtual int32_t GetDisplayFrame(const uint8_t** y, const uint8_t** u, const uint8_t** v, int32_t* lumaRowBytes,
                                    int32_t* chromaRowBytes) = 0;
    virtual int32_t GetPixelSize() = 0;  // 1: byte samples
    virtual int32_t GetDspFrameShape(const uint8_t** alpha, int32_t* alphaRowBytes) = 0;
    virtual int32_t GetBitstreamLength(const uint8_t* frame, int32_t size, int32_t width, int32_t height,
                                       int32_t* length) = 0;
    virtual int32_t HasSharedMemory(bool* has) = 0;
    virtual int32_t FreeSharedMemory(void* block) = 0;
};

// ---- SVQ3 encoding ----
//
// The SVQ3 compressor object. The system's codec library has no SVQ3 encoder: CreateCompressor answers
// nullptr unless a kit that has one is installed (SVSetKitFactory).
struct SV3SourceBufferAttributes {
    int32_t sourceFormat;  // 0 24-bit, 1 32-bit, 4 'syuv', 6 'yuvs', 7 'yuvu'
    int32_t value1, value2;
    int32_t width, height;
};
struct SV3CompressParams {
    int32_t dataRate;
    int32_t keyFrameRate;
    float framesPerSecond;
    int32_t quality;
    int32_t keyFrame;
    int32_t packetSize;
    int32_t liveSource;
    int32_t reserved1, reserved2;
    int32_t similarity;  // out
};

class SourceBuffer_c {
  public:
    virtual ~SourceBuffer_c() = default;
    virtual int32_t OpenSourceBuffer(const SV3SourceBufferAttributes* attributes, bool convert) = 0;
    virtual int32_t CloseSourceBuffer(bool convert) = 0;
    virtual int32_t GetSrcFrame(uint8_t** y, uint8_t** u, uint8_t** v) = 0;
    virtual int32_t SetSrcFrame(uint8_t* y, uint8_t* u, uint8_t* v) = 0;
};

class SV3ColorConverter_c {
  public:
    virtual ~SV3ColorConverter_c() = default;
    virtual int32_t OpenColorConverter(int32_t format1, int32_t format2) = 0;
    virtual int32_t CloseColorConverter() = 0;
    virtual int32_t SetShapeSettings(int32_t alphaType, int32_t extendedAlphaType, uint32_t colourKey) = 0;
    virtual int32_t ConvertRGBtoYUV(const uint8_t* src, int32_t width, int32_t height, int32_t rowBytes,
                                    int32_t format, uint8_t* y, uint8_t* u, uint8_t* v) = 0;
    virtual int32_t ConvertYUYVToY420(const uint8_t* src, int32_t width, int32_t height, int32_t rowBytes,
                                      int32_t format, uint8_t* y, uint8_t* u, uint8_t* v) = 0;
    virtual int32_t ConvertY420ToY420(const uint8_t* src, int32_t width, int32_t height, int32_t rowBytes,
                                      int32_t value, uint8_t* y, uint8_t* u, uint8_t* v) = 0;
};

class Compress_c {
  public:
    virtual ~Compress_c() = default;
    virtual int32_t QueryFrameBufferAttributes(int32_t width, int32_t height, SV3FrameBufferAttributes* attributes) = 0;
    virtual int32_t InitSettings() = 0;
    virtual int32_t SetSettings(const uint8_t* settings, int32_t size) = 0;
    virtual int32_t GetSettings(uint8_t* settings, int32_t size) = 0;
    virtual int32_t RequestSettings(uint8_t* settings, int32_t size, bool wasEmpty, bool sizeChanged,
                                    void* instance) = 0;
    virtual int32_t GetSettingsSize(int32_t* size) = 0;
    virtual int32_t HasSharedMemory(bool* has) = 0;
    virtual int32_t AllocateSharedMemory(void** block) = 0;
    virtual int32_t FreeSharedMemory(void* block) = 0;
    virtual int32_t CompressFrameBegin(int32_t width, int32_t height) = 0;
    // Writes the frame at `out`, at most *size bytes; *size becomes the frame's size.
    virtual int32_t CompressFrame(SourceBuffer_c* source, SV3CompressParams* params, FrameBuffer_c* frameBuffer,
                                  uint8_t* out, int32_t* size) = 0;
    virtual int32_t CompressFrameEnd() = 0;
    // With a null buffer only *size is set; 11 when there is no header.
    virtual int32_t GetSequenceHeader(uint8_t* header, int32_t* size) = 0;
    virtual int32_t GetMaxBitstreamSize(int32_t width, int32_t height, int32_t* size) = 0;
    virtual int32_t QuerySourceBufferAttributes(int32_t width, int32_t height,
                                                SV3SourceBufferAttributes* attributes) = 0;
};

// The kit's object makers. The system's kit is the default; a test installs another kit (or restores
// the system's with nullptr). The table must outlive its use.
struct SVKitFactory {
    CIADecompress_c* (*createDecompressor)();
    FrameBuffer_c* (*createFrameBuffer)();
    ColorConverter_c* (*createColorConverter)();
    Compress_c* (*createCompressor)();
    SourceBuffer_c* (*createSourceBuffer)();
    SV3ColorConverter_c* (*createSourceConverter)();
};
void SVSetKitFactory(const SVKitFactory* factory);

CIADecompress_c* CreateDecompressor();  // nullptr when the system's svq3 decoder is missing
void DestroyDecompressor(CIADecompress_c* decoder);
FrameBuffer_c* NewFrameBuffer();
void ReleaseFrameBuffer(FrameBuffer_c* frameBuffer);
ColorConverter_c* CreateColorConverter();
void DestroyColorConverter(ColorConverter_c* converter);
Compress_c* CreateCompressor();  // nullptr: the system's library has no SVQ3 encoder
void DestroyCompressor(Compress_c* compressor);
SourceBuffer_c* NewSourceBuffer();
void ReleaseSourceBuffer(SourceBuffer_c* source);
SV3ColorConverter_c* CreateSourceConverter();
void DestroySourceConverter(SV3ColorConverter_c* converter);
