// The two Motion-JPEG sample layouts and their conversion, one or two fields a sample; every offset
// counts from its own field's first byte, every header word is 32-bit big-endian.
//
//  - Format A: interchange JPEG fields (SOI, an APP1 'mjpg' marker holding the 40-byte field header,
//    the tables, frame and scan, stuffed scan data, EOI, FF padding to 16).
//  - Format B: the 40-byte header, then the table, frame and scan segments without their marker codes,
//    zero padding to 16 and the scan data without stuffing or markers.
//
// Only baseline fields are taken: 8-bit samples, one or three components (sampling 1x1, 1x2, 2x1 or 2x2
// each), tables of selectors 0 to 3, one full sequential scan. Every size and offset read from a sample
// is checked against the field and the sample before it is used, and every write against the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mjpeg_transcode {

inline constexpr size_t kHeaderSize = 40;  // the 'mjpg' field header (format B's header, A's APP1 payload)

// Header words, by byte offset.
inline constexpr size_t kFieldSize = 8;
inline constexpr size_t kPaddedFieldSize = 12;
inline constexpr size_t kNextField = 16;
inline constexpr size_t kQuantTable = 20;
inline constexpr size_t kHuffmanTable = 24;
inline constexpr size_t kStartOfFrame = 28;
inline constexpr size_t kStartOfScan = 32;
inline constexpr size_t kEntropyData = 36;

// Where a segment starts in its field (at its length bytes) and its length (the length word's value).
struct SegmentPlace {
    size_t at;
    size_t length;
};

// What marker_detect found in a format A field: the quantization and Huffman table segments (a field
// may spread its tables over several segments of each kind: format B holds each kind as one segment of
// all of them), the frame and scan segments (0 when absent) and the field's 'mjpg' header.
struct FieldSegments {
    std::vector<SegmentPlace> quant;
    std::vector<SegmentPlace> huffman;
    size_t frame = 0, frameLength = 0;
    size_t scan = 0, scanLength = 0;
    bool haveHeader = false;
    uint8_t header[kHeaderSize] = {};
};

// Scans one format A field (its bytes up to the end of the sample) for its segments; false for a field
// that is not baseline, has no 'mjpg' header or ends before its scan.
bool marker_detect(const uint8_t* field, size_t size, FieldSegments* out);
// The length of a valid segment at `segment` (its length bytes first), else 0.
size_t read_SOF(const uint8_t* segment, size_t available);
size_t read_SOS(const uint8_t* segment, size_t available);
size_t getQTableSize(const uint8_t* segment, size_t available);
size_t getHuffmanTableSize(const uint8_t* segment, size_t available);

// Output bounded by its capacity: a write past it marks the writer failed and writes nothing.
class FieldWriter {
  public:
    FieldWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
    void Byte(uint8_t b) {
        if (!Room(1)) return;
        out_[pos_++] = b;
    }
    void Bytes(const uint8_t* p, size_t n) {
        if (!Room(n)) return;
        for (size_t i = 0; i < n; ++i) out_[pos_ + i] = p[i];
        pos_ += n;
    }
    void Fill(uint8_t b, size_t n) {
        if (!Room(n)) return;
        for (size_t i = 0; i < n; ++i) out_[pos_ + i] = b;
        pos_ += n;
    }
    // Fill bytes up to the next multiple of 16 from `origin`.
    void PadTo16(size_t origin, uint8_t b) { Fill(b, (16 - (pos_ - origin) % 16) % 16); }
    void Put32At(size_t at, uint32_t v) {
        if (failed_ || at + 4 > pos_) {
            failed_ = true;
            return;
        }
        out_[at] = static_cast<uint8_t>(v >> 24);
        out_[at + 1] = static_cast<uint8_t>(v >> 16);
        out_[at + 2] = static_cast<uint8_t>(v >> 8);
        out_[at + 3] = static_cast<uint8_t>(v);
    }
    size_t Position() const { return pos_; }
    bool Failed() const { return failed_; }
    uint8_t* Data() { return out_; }

  private:
    bool Room(size_t n) {
        if (failed_ || n > capacity_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }
    uint8_t* out_;
    size_t capacity_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Scan data: every FF followed by 00 becomes one FF, every other FF pair (a restart or end marker) goes.
void unstuffBytes(const uint8_t* src, size_t size, FieldWriter& out);
// Every FF gets a 00 after it.
void stuffBytes(const uint8_t* src, size_t size, FieldWriter& out);

// One sample; the status the transcoders answer (0, -8969 for a sample they do not take). The output's
// capacity bounds every write.
int32_t ConvertAToB(const uint8_t* src, size_t size, uint8_t* out, size_t capacity, size_t* outSize);
int32_t ConvertBToA(const uint8_t* src, size_t size, bool trustNextFieldOffset, uint8_t* out, size_t capacity,
                    size_t* outSize);
// The largest format A sample ConvertBToA can make of a format B sample of `size` bytes.
size_t MaxAFromB(size_t size);

}  // namespace mjpeg_transcode
