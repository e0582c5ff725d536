/*
 * Connects blocks of memory to OpenJPEG's stream callbacks and gathers the library's messages.
 * Each AttachStream overload registers callbacks that cast the user pointer back to its object and
 * call that object's read, write, skip or seek; the object itself keeps the position. The
 * callbacks also translate results into the library's conventions. Error and warning texts pass
 * through put_text and then flush, so what remains afterwards is counts and a length, not the
 * text.
 */
#include "codecs/jpeg2000/jp2_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- kdm_simple_mem_source ---------------------------------------------------------------------

kdm_simple_mem_source::kdm_simple_mem_source(const uint8_t* data, int32_t size)
    : start_(data), current_(data), size_(std::max<int32_t>(size, 0)) {}

int32_t kdm_simple_mem_source::read(uint8_t* buffer, int32_t n) {
    // consumed_ stays between 0 and size_, so the upper bound is never negative; a negative n
    // copies nothing.
    const int32_t count = std::clamp<int32_t>(n, 0, size_ - consumed_);
    if (count > 0) std::memcpy(buffer, current_, static_cast<size_t>(count));
    current_ += count;
    consumed_ += count;
    return count;
}

int64_t kdm_simple_mem_source::skip(int64_t n) {
    const int64_t count = std::clamp<int64_t>(n, 0, size_ - consumed_);
    current_ += count;
    consumed_ += static_cast<int32_t>(count);
    return count;
}

bool kdm_simple_mem_source::seek(int64_t offset) {
    // An offset equal to the size is accepted and leaves nothing to read. consumed_ and current_
    // describe the same place and have to move together.
    if (offset < 0 || offset > size_) return false;
    consumed_ = static_cast<int32_t>(offset);
    current_ = start_ + offset;
    return true;
}

// ---- jp2c_mem_source -------------------------------------------------------------------------------

bool jp2c_mem_source::seek(int64_t offset) {
    position_ = origin_ + offset;
    // The lower bound is applied last: for an empty block the upper one gives -1, which then
    // becomes 0.
    if (position_ >= size_) position_ = size_ - 1;
    if (position_ < 0) position_ = 0;
    return true;
}

int64_t jp2c_mem_source::read(uint8_t* buffer, int64_t n) {
    const int64_t count = std::clamp<int64_t>(n, 0, size_ - position_);
    if (count > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
    position_ += count;
    return count;
}

// ---- kdm_simple_mem_target ---------------------------------------------------------------------

bool kdm_simple_mem_target::write(const uint8_t* data, int64_t n) {
    // Compares n with the room left, since position_ + n could overflow. Once set, overflowed_
    // stays set even if a later, smaller write fits.
    if (n < 0 || n > capacity_ - position_) {
        overflowed_ = true;
        return false;
    }
    if (n > 0) std::memcpy(start_ + position_, data, static_cast<size_t>(n));
    position_ += n;
    // Writing 100 bytes, seeking to 0 and writing 4 leaves the position at 4 and the extent at
    // 100.
    extent_ = std::max(extent_, position_);
    return true;
}

bool kdm_simple_mem_target::seek(int64_t offset) {
    // The bound is what has been written, not the capacity, so a seek cannot leave an unwritten
    // gap.
    if (offset < 0 || offset > extent_) return false;
    position_ = offset;
    return true;
}

// ---- Message collectors -----------------------------------------------------------------------------

kd_message_collector::kd_message_collector() {
    // The allocation is one byte larger than the capacity, here and in put_text, to hold the
    // terminator.
    text_ = static_cast<char*>(std::calloc(capacity_ + 1, 1));
    if (text_ == nullptr) capacity_ = 0;
}

kd_message_collector::~kd_message_collector() {
    std::free(text_);
}

bool kd_message_collector::put_text(const char* text) {
    const size_t n = std::strlen(text);
    if (n > capacity_ - length_) {
        // With 8 of 10 bytes used, a text of 5 gives 2 * 13 = 26. The old buffer is freed after
        // the copy, so a failed allocation keeps what was collected.
        const size_t wanted = 2 * (length_ + n);
        char* grown = static_cast<char*>(std::malloc(wanted + 1));
        if (grown == nullptr) return false;
        if (text_ != nullptr) std::memcpy(grown, text_, length_);
        grown[length_] = '\0';
        std::free(text_);
        text_ = grown;
        capacity_ = wanted;
    }
    std::memcpy(text_ + length_, text, n);
    length_ += n;
    text_[length_] = '\0';
    return true;
}

void kd_message_collector::flush(bool endOfMessage) {
    if (!endOfMessage) return;
    ++messages_;
    length_ = 0;
    if (text_ != nullptr) text_[0] = '\0';
}

void kd_core_message_collector::flush(bool endOfMessage) {
    // Has to run before the base flush, which sets length_ to 0. An empty message leaves
    // firstLength_ at 0, so the next one is recorded instead.
    if (endOfMessage && firstLength_ == 0) firstLength_ = length_;
    kd_message_collector::flush(endOfMessage);
}

// ---- Kit streams ---------------------------------------------------------------------------------------

namespace {

constexpr OPJ_SIZE_T kStreamChunk = 64 * 1024;
constexpr OPJ_SIZE_T kStreamFailed = static_cast<OPJ_SIZE_T>(-1);

OPJ_SIZE_T SimpleRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<kdm_simple_mem_source*>(user);
    const int32_t got =
        s->read(static_cast<uint8_t*>(buffer), static_cast<int32_t>(std::min<OPJ_SIZE_T>(n, 0x7FFFFFFF)));
    // OpenJPEG expects -1 from a read callback at the end of the data, not 0.
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : kStreamFailed;
}
OPJ_OFF_T SimpleSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<kdm_simple_mem_source*>(user);
    return n < 0 ? -1 : static_cast<OPJ_OFF_T>(s->skip(n));
}
OPJ_BOOL SimpleSeek(OPJ_OFF_T offset, void* user) {
    return static_cast<kdm_simple_mem_source*>(user)->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<jp2c_mem_source*>(user);
    const int64_t got =
        s->read(static_cast<uint8_t*>(buffer), static_cast<int64_t>(std::min<OPJ_SIZE_T>(n, INT64_MAX)));
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : kStreamFailed;
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<jp2c_mem_source*>(user);
    const int64_t from = s->position();
    // Checked here because seek clamps an offset that is out of range instead of refusing it.
    if (n < 0 || n > s->size() - from) return -1;
    s->seek(from + n);
    return s->position() - from;
}
OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
    auto* s = static_cast<jp2c_mem_source*>(user);
    if (offset < 0 || offset > s->size()) return OPJ_FALSE;
    return s->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

OPJ_SIZE_T TargetWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* t = static_cast<kdm_simple_mem_target*>(user);
    if (n > static_cast<OPJ_SIZE_T>(INT64_MAX)) return kStreamFailed;
    return t->write(static_cast<const uint8_t*>(buffer), static_cast<int64_t>(n)) ? n : kStreamFailed;
}
OPJ_OFF_T TargetSkip(OPJ_OFF_T n, void* user) {
    auto* t = static_cast<kdm_simple_mem_target*>(user);
    // Skipping forward while writing leaves a gap of zeros, written like data.
    static const uint8_t kZeros[256] = {};
    OPJ_OFF_T left = n;
    while (left > 0) {
        // A gap of 600 bytes is written as 256, 256 and 88.
        const OPJ_OFF_T step = std::min<OPJ_OFF_T>(left, sizeof kZeros);
        if (!t->write(kZeros, step)) return -1;
        left -= step;
    }
    return n;
}
OPJ_BOOL TargetSeek(OPJ_OFF_T offset, void* user) {
    return static_cast<kdm_simple_mem_target*>(user)->seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

void ErrorMessage(const char* msg, void* user) {
    auto* c = static_cast<kd_core_message_collector*>(user);
    c->put_text(msg);
    // A call from the library carries one message, so the message is ended at once and the next
    // one starts from an empty buffer.
    c->flush(true);
}
void WarningMessage(const char* msg, void* user) {
    auto* c = static_cast<kd_message_collector*>(user);
    c->put_text(msg);
    c->flush(true);
}
void QuietMessage(const char*, void*) {}

}  // namespace

opj_stream_t* AttachStream(kdm_simple_mem_source* source) {
    opj_stream_t* s = opj_stream_create(kStreamChunk, OPJ_TRUE);
    if (s == nullptr) return nullptr;
    // No free function is given, so destroying the stream leaves the source to its owner.
    opj_stream_set_user_data(s, source, nullptr);
    // The library works out how many bytes are left from this length; it has no callback to ask
    // the source.
    opj_stream_set_user_data_length(s, static_cast<OPJ_UINT64>(source->size()));
    opj_stream_set_read_function(s, SimpleRead);
    opj_stream_set_skip_function(s, SimpleSkip);
    opj_stream_set_seek_function(s, SimpleSeek);
    return s;
}

opj_stream_t* AttachStream(jp2c_mem_source* source) {
    opj_stream_t* s = opj_stream_create(kStreamChunk, OPJ_TRUE);
    if (s == nullptr) return nullptr;
    opj_stream_set_user_data(s, source, nullptr);
    opj_stream_set_user_data_length(s, static_cast<OPJ_UINT64>(source->size()));
    opj_stream_set_read_function(s, StreamRead);
    opj_stream_set_skip_function(s, StreamSkip);
    opj_stream_set_seek_function(s, StreamSeek);
    return s;
}

opj_stream_t* AttachStream(kdm_simple_mem_target* target) {
    // OPJ_FALSE makes this an output stream. No length is set, as the final size is not known yet.
    opj_stream_t* s = opj_stream_create(kStreamChunk, OPJ_FALSE);
    if (s == nullptr) return nullptr;
    opj_stream_set_user_data(s, target, nullptr);
    opj_stream_set_write_function(s, TargetWrite);
    opj_stream_set_skip_function(s, TargetSkip);
    opj_stream_set_seek_function(s, TargetSeek);
    return s;
}

void InstallMessageHandlers(opj_codec_t* codec, kd_core_message_collector* errors,
                            kd_message_collector* warnings) {
    // The handlers cast the pointer back from void*, so each must be given exactly the type it
    // casts to. A null collector is paired with QuietMessage, which does not touch its arguments.
    opj_set_error_handler(codec, errors != nullptr ? ErrorMessage : QuietMessage, errors);
    opj_set_warning_handler(codec, warnings != nullptr ? WarningMessage : QuietMessage, warnings);
    opj_set_info_handler(codec, QuietMessage, nullptr);
}
