// Drives the JPEG 2000 components straight on an instance, as the image compression manager
// does (a preparation, then the band calls), and takes JP2 files apart into the sample and
// the 'jp2h' extension the components use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

// tests/data/jpeg2000/<name>
std::string JP2FixturePath(const std::string& name);
std::vector<uint8_t> JP2Fixture(const std::string& name);

// A file split as a movie keeps it: a bare code-stream (.j2k) is the sample as it stands; a
// JP2 file's sample is its 'jp2c' box and its header box's contents are the 'jp2h' extension.
struct JP2Sample {
    std::vector<uint8_t> sample;
    std::vector<uint8_t> jp2h;  // empty for a bare code-stream
    bool ok = false;
};
JP2Sample SplitJP2File(const std::vector<uint8_t>& file);
// The file again: signature, file type, header box of the extension, then the sample.
std::vector<uint8_t> AssembleJP2File(const std::vector<uint8_t>& jp2h, const std::vector<uint8_t>& sample);

// The stored image description of a frame ('mjp2'), with the 'jp2h' extension when given.
Handle JP2Description(int16_t width, int16_t height, int16_t depth, const std::vector<uint8_t>& jp2h,
                      int32_t dataSize = 0);

struct JP2DecodeOptions {
    OSType format = 32;     // the destination: 32 (ARGB) or 40 (8-bit grey)
    int16_t depth = 32;     // the description's
    Fixed scale = 0x10000;  // the matrix's, both ways
    bool useDataProc = false;
    VYStatus dataProcStatus = 0;  // what the data-loading procedure answers
    int32_t bufferSize = -1;   // the parameters' (-1: the sample's size)
};

struct JP2DecodeResult {
    VYStatus prepare = 0;
    VYStatus decode = 0;
    CodecCapabilities caps{};
    int32_t requestedWidth = 0, requestedHeight = 0;
    Rect displayable{};
    int16_t width = 0, height = 0;  // of the destination drawn
    int32_t rowBytes = 0;
    int bytesPerPixel = 4;
    std::vector<uint8_t> pixels;
    int dataCalls = 0;  // data-loading procedure calls
    // The pixels of the top-left w x h, packed: ARGB or grey.
    std::vector<uint8_t> Packed(int w, int h) const;
};

// An open instance of a JPEG 2000 component, closed with the object.
class JP2Component {
  public:
    explicit JP2Component(OSType type);
    ~JP2Component();
    JP2Component(const JP2Component&) = delete;
    JP2Component& operator=(const JP2Component&) = delete;
    ComponentInstance instance() const { return ci_; }

  private:
    ComponentInstance ci_ = nullptr;
};

// Prepares the decompressor and decodes one frame. The destination is the buffer the
// decompressor asks for when it asks for one, else the image's size at the scale.
JP2DecodeResult DecodeJP2(ComponentInstance ci, const JP2Sample& s, int16_t width, int16_t height,
                          const JP2DecodeOptions& o = {});

struct JP2EncodeResult {
    VYStatus status = 0;
    CodecCapabilities caps{};
    std::vector<uint8_t> sample;   // the compressed data
    std::vector<uint8_t> jp2h;     // the description's extension afterwards
    Handle description = nullptr;  // owned by the caller when kept (else disposed by the result)
    ~JP2EncodeResult();
};
struct JP2EncodeOptions {
    int16_t depth = 24;            // the description's
    CodecQ quality = 512;          // the spatial quality
    int32_t capacity = 0;          // 0: what GetMaxCompressionSize answers
    Handle description = nullptr;  // a description to compress into again (kept)
    bool flushProc = false;
};
// Compresses one frame of pixels (ARGB rows or 8-bit grey rows, packed) on the instance.
void EncodeJP2(ComponentInstance ci, const uint8_t* pixels, int16_t width, int16_t height, int bytesPerPixel,
               const JP2EncodeOptions& o, JP2EncodeResult* out);

// Sets an access key of a type for the test's life.
class ScopedAccessKey {
  public:
    ScopedAccessKey(const char* type, const std::string& value);
    ~ScopedAccessKey();
    ScopedAccessKey(const ScopedAccessKey&) = delete;
    ScopedAccessKey& operator=(const ScopedAccessKey&) = delete;

  private:
    unsigned char type_[256];
    std::string value_;
};

// Planar 8-bit components (as opj_decompress writes raw files) as packed ARGB, alpha 0xFF unless
// there is a fourth component; one component is written to R, G and B.
std::vector<uint8_t> PlanarToARGB(const std::vector<uint8_t>& planar, int w, int h, int components);
double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace vistrel::test
