// Memory-backed sources and targets of the JPEG 2000 kit (OpenJPEG), and the collectors of
// its messages. Samples are decoded from and encoded into memory blocks; the kit reaches
// these objects through the stream and message callbacks that Attach and Install set up.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openjpeg.h>

// Reads a block from its start to its end, one read after another (the assembled JP2
// file). The kit's JP2 reader also skips forward over boxes it does not read, so the
// source answers skips and seeks within the block too.
class kdm_simple_mem_source {
  public:
    kdm_simple_mem_source(const uint8_t* data, int32_t size);
    // Copies min(n, size - consumed) bytes and advances; 0 at the end.
    int32_t read(uint8_t* buffer, int32_t n);
    // Moves forward by at most the bytes left; the count moved.
    int64_t skip(int64_t n);
    // Moves to an offset within the block; false beyond it.
    bool seek(int64_t offset);
    int32_t consumed() const { return consumed_; }
    int32_t size() const { return size_; }

  private:
    const uint8_t* start_;
    const uint8_t* current_;
    int32_t size_;
    int32_t consumed_ = 0;
};

// A bare code-stream in memory, read sequentially and with seeks.
class jp2c_mem_source {
  public:
    static constexpr int kReadsSequentially = 1;
    static constexpr int kSeeks = 2;
    jp2c_mem_source(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
    int get_capabilities() const { return kReadsSequentially | kSeeks; }
    // Position = origin + offset; at or beyond the size it becomes size - 1.
    bool seek(int64_t offset);
    // Copies min(n, size - position) bytes from the position and advances; 0 when none is left.
    int64_t read(uint8_t* buffer, int64_t n);
    bool close() { return true; }
    int64_t position() const { return position_; }
    int64_t size() const { return size_; }

  private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
    int64_t origin_ = 0;
};

// Writes into a buffer of a fixed capacity. A write that does not fit is refused and
// nothing of it is written (the coded frame is then reported as unfinished). The kit
// goes back to write a box's length once the box is complete, so the target also seeks
// within what it has written.
class kdm_simple_mem_target {
  public:
    kdm_simple_mem_target(uint8_t* buffer, int64_t capacity) : start_(buffer), capacity_(capacity) {}
    bool write(const uint8_t* data, int64_t n);
    bool seek(int64_t offset);
    // The bytes the target received: the end of the furthest write.
    int64_t bytes_written() const { return extent_; }
    bool overflowed() const { return overflowed_; }

  private:
    uint8_t* start_;
    int64_t capacity_;
    int64_t position_ = 0;
    int64_t extent_ = 0;
    bool overflowed_ = false;
};

// Collects the text of the kit's messages; each end of message empties it.
class kd_message_collector {
  public:
    kd_message_collector();
    virtual ~kd_message_collector();
    kd_message_collector(const kd_message_collector&) = delete;
    kd_message_collector& operator=(const kd_message_collector&) = delete;
    // Appends text; the buffer grows to twice the needed length when full. False when
    // the text cannot be held (it is then dropped).
    bool put_text(const char* text);
    virtual void flush(bool endOfMessage);
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    const char* text() const { return text_; }
    // Messages ended since the collector was made (or cleared).
    uint32_t messages() const { return messages_; }
    void clear_count() { messages_ = 0; }

  protected:
    size_t length_ = 0;
    size_t capacity_ = 10;
    char* text_ = nullptr;
    uint32_t messages_ = 0;
};

// The same, remembering the length of the first message it ended.
class kd_core_message_collector : public kd_message_collector {
  public:
    void flush(bool endOfMessage) override;
    size_t first_message_length() const { return firstLength_; }
    void reset() {
        firstLength_ = 0;
        clear_count();
    }

  private:
    size_t firstLength_ = 0;
};

// A kit stream over each source and the target; the caller keeps the object alive while
// the stream is used and destroys the stream with opj_stream_destroy.
opj_stream_t* AttachStream(kdm_simple_mem_source* source);
opj_stream_t* AttachStream(jp2c_mem_source* source);
opj_stream_t* AttachStream(kdm_simple_mem_target* target);

// Installs the collectors as the codec's error and warning handlers (the kit's information
// messages are dropped).
void InstallMessageHandlers(opj_codec_t* codec, kd_core_message_collector* errors,
                            kd_message_collector* warnings);
