// The FLC encoders. Every packet goes through a writer that refuses to pass the buffer's end, so a
// buffer smaller than the bound gives a clear failure instead of a write out of bounds.
#include "export/formats/flc/flc_encoders.h"

#include <cstdint>
#include <cstring>

#include "host/core/endian.h"

namespace flc {

namespace {

// Appends to a fixed buffer. The first write that does not fit sets failed_, and each later write
// then does nothing, so the encoders can emit packets without checking them one by one and let
// Result() report SIZE_MAX at the end.
class Writer {
public:
    Writer(uint8_t* out, size_t capacity) : start_(out), at_(out), end_(out + capacity) {}
    // Hands out n bytes and moves past them; the caller may fill them later, as the count fields
    // are once the packets are known. n is compared with the room left so that no pointer beyond
    // end_ is formed. After a failure even a smaller write that would fit is refused, so the
    // output cannot continue with a gap in it.
    uint8_t* Reserve(size_t n) {
        if (failed_ || static_cast<size_t>(end_ - at_) < n) {
            failed_ = true;
            return nullptr;
        }
        uint8_t* p = at_;
        at_ += n;
        return p;
    }
    void Byte(uint8_t v) {
        if (uint8_t* p = Reserve(1)) *p = v;
    }
    void Word(uint16_t v) {
        if (uint8_t* p = Reserve(2)) StoreLE16(p, v);
    }
    void Bytes(const uint8_t* from, size_t n) {
        if (uint8_t* p = Reserve(n)) std::memcpy(p, from, n);
    }
    size_t Size() const { return static_cast<size_t>(at_ - start_); }
    uint8_t* At() const { return at_; }
    // Drops what was written from `to` on, which must come from an earlier At() of this writer.
    // failed_ stays as it is.
    void Rewind(uint8_t* to) { at_ = to; }
    bool Failed() const { return failed_; }
    size_t Result() const { return failed_ ? SIZE_MAX : Size(); }

private:
    uint8_t* start_;
    uint8_t* at_;
    uint8_t* end_;
    bool failed_ = false;
};

const uint8_t* Row(const Image8& f, int32_t y) {
    return f.pixels + static_cast<ptrdiff_t>(y) * f.rowBytes;
}

// One line in byte runs: the packet count byte (its low 8 bits), then the packets.
void ByteRunLine(const uint8_t* line, int32_t width, Writer& w) {
    // Reserved before the packets because their number is known only at the end of the line. The
    // line needs at least one pixel, since line[0] is read unconditionally. Example: pixels 5 5 5
    // 9 become 02, 03 05, FF 09: two packets, a run of three and one literal.
    uint8_t* countAt = w.Reserve(1);
    unsigned packets = 0;
    uint8_t literals[kMaxPacket];
    int pending = 0;
    auto flushLiterals = [&] {
        if (!pending) return;
        // A negative count marks literals and a positive one a run; 127 literals give the byte
        // 0x81.
        w.Byte(static_cast<uint8_t>(-pending));
        w.Bytes(literals, static_cast<size_t>(pending));
        pending = 0;
        ++packets;
    };
    auto writeRun = [&](int run, uint8_t value) {
        w.Byte(static_cast<uint8_t>(run));
        w.Byte(value);
        ++packets;
    };
    // `current` is a pixel not yet written anywhere: it either grows into a run or joins the
    // literals once the next pixel differs.
    uint8_t current = line[0];
    int run = 1;
    for (int32_t x = 1; x < width; ++x) {
        const uint8_t next = line[x];
        if (next == current) {
            // Literals collected so far come before the run in the line, so they go out first.
            // `current` is not among them yet.
            flushLiterals();
            // A full run is written and the new pixel starts another. 128 equal pixels therefore
            // give a run of 127 and one literal.
            if (run == kMaxPacket) {
                writeRun(run, current);
                run = 1;
            } else {
                ++run;
            }
        } else {
            if (run >= 2) {
                writeRun(run, current);
                run = 1;
            } else {
                literals[pending++] = current;
                // Flushing at kMaxPacket keeps `literals` within its array and leaves room for the
                // append after the loop.
                if (pending == kMaxPacket) flushLiterals();
            }
            current = next;
        }
    }
    if (run >= 2) {
        writeRun(run, current);
    } else {
        literals[pending++] = current;
        flushLiterals();
    }
    if (countAt) *countAt = static_cast<uint8_t>(packets);
}

// One line of word packets against the previous frame's line. Answers whether anything was written
// (a packet or the last-pixel word); a line with nothing is rewound and counts as skipped.
bool WordDeltaLine(const uint8_t* line, const uint8_t* before, int32_t width, uint16_t skippedLines,
                   Writer& w) {
    // Taken before the line-skip word, so that rewinding an unchanged line removes that word too;
    // the caller then carries the skipped lines on to the next line.
    uint8_t* lineStart = w.At();
    // The skip count is stored negated: three unchanged lines before this one give 0xFFFD.
    if (skippedLines) w.Word(static_cast<uint16_t>(-static_cast<int32_t>(skippedLines)));
    // Packets cover pairs of pixels, so the last pixel of an odd width has its own word, placed
    // before the packet count: a new value of 0x2A is written as 0x802A.
    const bool lastPixel = (width & 1) && line[width - 1] != before[width - 1];
    if (lastPixel) w.Word(static_cast<uint16_t>(0x8000 + line[width - 1]));
    uint8_t* countAt = w.Reserve(2);

    unsigned packets = 0;
    // While `skipping`, `skip` counts unchanged pixels. Otherwise pendingWord is the latest
    // changed word, not yet written, and `run` says how often it has repeated. The first packet of
    // a stretch carries the skip, and both packet writers set it back to 0 for the packets that
    // follow.
    bool skipping = true;
    int skip = 0;
    int run = 1;
    const uint8_t* literals[kMaxPacket];  // words of the line, two pixels each
    int pending = 0;
    const uint8_t* pendingWord = nullptr;
    // Packets of one unchanged word that a long skip wrote while skipping; dropped at the line's end.
    uint8_t* skipPacketsFrom = nullptr;
    unsigned skipPackets = 0;

    auto writeLiterals = [&] {
        w.Byte(static_cast<uint8_t>(skip));
        w.Byte(static_cast<uint8_t>(pending));
        for (int i = 0; i < pending; ++i)
            w.Bytes(literals[i], 2);
        pending = 0;
        skip = 0;
        ++packets;
    };
    // Must run before pendingWord moves on, because it writes that word. The count is negative for
    // a run, the reverse of the byte-run packets.
    auto writeRun = [&] {
        w.Byte(static_cast<uint8_t>(skip));
        w.Byte(static_cast<uint8_t>(-run));
        w.Bytes(pendingWord, 2);
        run = 1;
        skip = 0;
        ++packets;
    };
    // Ends a stretch of changed words. With a run of two or more the literals before it are
    // already written; a single word joins the pending literals and goes out with them.
    auto endStretch = [&] {
        if (run >= 2) {
            writeRun();
        } else {
            literals[pending++] = pendingWord;
            writeLiterals();
        }
        run = 1;
        pendingWord = nullptr;
    };

    const int32_t words = width / 2;
    for (int32_t k = 0; k < words; ++k) {
        const uint8_t* word = line + 2 * k;
        const bool changed = std::memcmp(word, before + 2 * k, 2) != 0;
        if (!changed && skipping) {
            // The skip is one byte and grows by two, so 254 is its highest value. The next
            // unchanged word is then written as a literal, which changes nothing on screen and
            // lets the skip start again from 0.
            if (skip >= 254) {
                if (!skipPacketsFrom) skipPacketsFrom = w.At();
                literals[pending++] = word;
                writeLiterals();
                ++skipPackets;
            } else {
                skip += 2;
            }
        } else if (!changed) {
            // An unchanged word closes the stretch, even a single one between two changed words;
            // its two pixels open the next skip.
            endStretch();
            skipping = true;
            skip = 2;
        } else if (skipping) {
            // A changed word follows, so the packets written during the long skip are needed to
            // reach it and must stay.
            skipPacketsFrom = nullptr;
            skipPackets = 0;
            pendingWord = word;
            run = 1;
            skipping = false;
        } else if (std::memcmp(word, pendingWord, 2) == 0) {
            // Literals before the run go out first. pendingWord is not among them, so the run
            // still counts it.
            if (pending) writeLiterals();
            if (run == kMaxPacket) {
                writeRun();
            } else {
                ++run;
            }
            pendingWord = word;
        } else {
            if (run >= 2) {
                writeRun();
            } else {
                literals[pending++] = pendingWord;
                if (pending == kMaxPacket) writeLiterals();
            }
            pendingWord = word;
        }
    }
    if (!skipping) {
        endStretch();
    } else if (skipPacketsFrom && !w.Failed()) {
        // Nothing changed after the long skip, so its packets serve no purpose and are taken back,
        // along with their share of the count.
        w.Rewind(skipPacketsFrom);
        packets -= skipPackets;
    }
    // A changed last pixel alone still makes a written line, with a packet count of 0.
    if (!packets && !lastPixel) {
        if (!w.Failed()) w.Rewind(lineStart);
        return false;
    }
    if (countAt) StoreLE16(countAt, static_cast<uint16_t>(packets));
    return true;
}

}  // namespace

size_t EncodeBufferSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // The costliest pattern is a single pixel or word followed by a run of two: 4 bytes for 3
    // pixels in byte runs, 8 bytes for 6 pixels in word packets. The rest covers the counts, the
    // last-pixel word and leftover pixels. A width of 320 gives 2 * (4 * 53 + 0) + 8 = 432 bytes a
    // line.
    const uint64_t perLine = 2 * (4 * static_cast<uint64_t>(width / 6) + static_cast<uint64_t>(width % 2)) + 8;
    const uint64_t total = static_cast<uint64_t>(height) * perLine + 2;
    return total > UINT32_MAX ? 0 : static_cast<size_t>(total);
}

size_t EncodeByteRun(const Image8& frame, uint8_t* out, size_t capacity) {
    Writer w(out, capacity);
    for (int32_t y = 0; y < frame.height && !w.Failed(); ++y)
        ByteRunLine(Row(frame, y), frame.width, w);
    return w.Result();
}

size_t EncodeWordDelta(const Image8& frame, const uint8_t* previous, int32_t previousRowBytes, uint8_t* out,
                       size_t capacity) {
    Writer w(out, capacity);
    // Holds the number of lines written, not the frame height. Unchanged lines at the bottom leave
    // no trace, and a frame equal to the previous one gives just these two bytes, holding 0.
    uint8_t* countAt = w.Reserve(2);
    uint32_t lines = 0;
    uint32_t skipped = 0;
    for (int32_t y = 0; y < frame.height && !w.Failed(); ++y) {
        const uint8_t* before = previous + static_cast<ptrdiff_t>(y) * previousRowBytes;
        // A line-skip word carries at most 32767 lines; longer gaps never arise within 16-bit heights.
        if (WordDeltaLine(Row(frame, y), before, frame.width, static_cast<uint16_t>(skipped), w)) {
            ++lines;
            skipped = 0;
        } else {
            ++skipped;
        }
    }
    if (countAt) StoreLE16(countAt, static_cast<uint16_t>(lines));
    return w.Result();
}

size_t EncodeCopy(const Image8& frame, uint8_t* out, size_t capacity) {
    Writer w(out, capacity);
    for (int32_t y = 0; y < frame.height && !w.Failed(); ++y)
        w.Bytes(Row(frame, y), static_cast<size_t>(frame.width));
    return w.Result();
}

ChunkChoice EncodeFrame(const Image8& frame, const uint8_t* previous, int32_t previousRowBytes,
                        bool blackIsZero, bool* full, uint8_t* out, size_t capacity) {
    ChunkChoice choice;
    if (blackIsZero) {
        bool black = true;
        for (int32_t y = 0; y < frame.height && black; ++y) {
            const uint8_t* row = Row(frame, y);
            for (int32_t x = 0; x < frame.width; ++x)
                if (row[x]) {
                    black = false;
                    break;
                }
        }
        if (black) {
            *full = true;
            choice.type = kBlackChunk;
            return choice;
        }
    }
    if (*full) {
        choice.type = kByteRunChunk;
        choice.size = EncodeByteRun(frame, out, capacity);
        *full = false;
    } else {
        choice.type = kWordDeltaChunk;
        choice.size = EncodeWordDelta(frame, previous, previousRowBytes, out, capacity);
    }
    const size_t area = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    // SIZE_MAX also passes this test, so an encoding that ran out of room is replaced by a copy;
    // if the copy does not fit either, SIZE_MAX reaches the caller. The copy starts again at the
    // beginning of `out`.
    if (choice.size >= area) {
        choice.type = kCopyChunk;
        choice.size = EncodeCopy(frame, out, capacity);
    }
    return choice;
}

}  // namespace flc
