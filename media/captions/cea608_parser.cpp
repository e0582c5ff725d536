/*
 * Feeds caption samples to a renderer at the pace of the pair clock. While the clock is behind the
 * wanted time, AdvanceToTime alternates between ProcessCodePair, which consumes buffered bytes,
 * and LoadSample, which refills the buffer and sets the clock to the sample's start. Characters
 * and control codes become renderer calls through the lookup tables. The buffer, read position and
 * clock belong together: a jump or a failed load empties the buffer, and a later call loads again
 * from the time it is given.
 */
#include "media/captions/cea608_parser.h"

#include <algorithm>
#include <climits>
#include <new>

#include "host/core/endian.h"

using namespace caption_colors;

namespace cea608 {

namespace {
constexpr UInt32 kOn = kCaptionFlagOn, kOff = kCaptionFlagOff, kSame = kCaptionFlagUnchanged;
}  // namespace

// Indexed by the byte minus 0x20. It largely follows ASCII, but some codes hold other letters:
// byte 0x5C, entry 60, gives 0x00e9 and not a backslash.
const UniChar kStandardCharacters[96] = {
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x2019, 0x0028, 0x0029, 0x00e1, 0x002b,
    0x002c, 0x002d, 0x002e, 0x002f, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003a, 0x003b, 0x003c, 0x003d, 0x003e, 0x003f, 0x0040, 0x0041, 0x0042, 0x0043,
    0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004a, 0x004b, 0x004c, 0x004d, 0x004e, 0x004f,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005a, 0x005b,
    0x00e9, 0x005d, 0x00ed, 0x00f3, 0x00fa, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006a, 0x006b, 0x006c, 0x006d, 0x006e, 0x006f, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007a, 0x00e7, 0x00f7, 0x00d1, 0x00f1, 0x2588,
};

// Entry 9, second byte 0x39, is the transparent space: ProcessControlCode passes it with the
// transparent flag, so the cell is written but not shown.
const UniChar kSpecialCharacters[16] = {
    0x00ae, 0x00b0, 0x00bd, 0x00bf, 0x2122, 0x00a2, 0x00a3, 0x266a,
    0x00e0, 0x0020, 0x00e8, 0x00e2, 0x00ea, 0x00ee, 0x00f4, 0x00fb,
};

const UniChar kExtendedCharacters1[32] = {
    0x00c1, 0x00c9, 0x00d3, 0x00da, 0x00dc, 0x00fc, 0x2018, 0x00a1, 0x002a, 0x0027, 0x2501,
    0x00a9, 0x2120, 0x2022, 0x201c, 0x201d, 0x00c0, 0x00c2, 0x00c7, 0x00c8, 0x00ca, 0x00cb,
    0x00eb, 0x00ce, 0x00cf, 0x00ef, 0x00d4, 0x00d9, 0x00f9, 0x00db, 0x00ab, 0x00bb,
};

const UniChar kExtendedCharacters2[32] = {
    0x00c3, 0x00e3, 0x00cd, 0x00cc, 0x00ec, 0x00d2, 0x00f2, 0x00d5, 0x00f5, 0x007b, 0x007d,
    0x005c, 0x005e, 0x005f, 0x007c, 0x007e, 0x00c4, 0x00e4, 0x00d6, 0x00f6, 0x00df, 0x00a5,
    0x00a4, 0x2503, 0x00c5, 0x00e5, 0x00d8, 0x00f8, 0x250f, 0x2513, 0x2517, 0x251b,
};

// Two entries per colour, plain then underlined, so the lowest bit of the code picks the
// underline: 0x22 is entry 2, green, and 0x23 is green underlined. The null background keeps the
// current one, and a colour also ends italics.
#define MID(colour) {&colour, nullptr, kOff, kOff, kOff}, {&colour, nullptr, kOn, kOff, kOff}
const CaptionStyle kMidRowCodes[16] = {
    MID(kWhite), MID(kGreen), MID(kBlue), MID(kCyan), MID(kRed), MID(kYellow), MID(kMagenta),
    {nullptr, nullptr, kOff, kOn, kOff},  // italics
    {nullptr, nullptr, kOn, kOn, kOff},   // italics underline
};
#undef MID

#define BG(colour) {nullptr, &colour, kSame, kSame, kSame}
const CaptionStyle kAttributeCodes1[16] = {
    BG(kWhite), BG(kWhiteST), BG(kGreen),   BG(kGreenST),   BG(kBlue),  BG(kBlueST),  BG(kCyan),  BG(kCyanST),
    BG(kRed),   BG(kRedST),   BG(kYellow),  BG(kYellowST),  BG(kMagenta), BG(kMagentaST), BG(kBlack), BG(kBlackST),
};
#undef BG

const CaptionStyle kAttributeCodes2[3] = {
    {nullptr, &kTransparent, kSame, kSame, kSame},
    {&kBlack, nullptr, kOff, kOff, kOff},
    {&kBlack, nullptr, kOn, kOff, kOff},
};

// Preamble styles fill in every field because they replace the running style, where the tables
// above adjust it. Both macros give a plain and an underlined entry: a code whose low five bits
// are 0x14 is entry 20, an indent of 8 without underline.
#define PAC(colour) {{&colour, &kBlack, kOff, kOff, kOff}, 0}, {{&colour, &kBlack, kOn, kOff, kOff}, 0}
#define INDENT(n) {{&kWhite, &kBlack, kOff, kOff, kOff}, n}, {{&kWhite, &kBlack, kOn, kOff, kOff}, n}
const PreambleEntry kPreambleAddressCodes[32] = {
    PAC(kWhite), PAC(kGreen), PAC(kBlue), PAC(kCyan), PAC(kRed), PAC(kYellow), PAC(kMagenta),
    {{&kWhite, &kBlack, kOff, kOn, kOff}, 0},
    {{&kWhite, &kBlack, kOn, kOn, kOff}, 0},
    INDENT(0), INDENT(4), INDENT(8), INDENT(12), INDENT(16), INDENT(20), INDENT(24), INDENT(28),
};
#undef PAC
#undef INDENT

// The mask drops the channel bit, so both channels share the cases, and the second byte's range
// picks the row within a case. For example, 0x1C with 0x70 becomes 0x14 in the upper range, row
// 15.
UInt8 PreambleRow(UInt8 b1, UInt8 b2) {
    const bool low = b2 >= 0x40 && b2 <= 0x5F;
    if (!low && !(b2 >= 0x60 && b2 <= 0x7F)) return 0;
    switch (b1 & 0x17) {
        case 0x10: return low ? 11 : 0;
        case 0x11: return low ? 1 : 2;
        case 0x12: return low ? 3 : 4;
        case 0x15: return low ? 5 : 6;
        case 0x16: return low ? 7 : 8;
        case 0x17: return low ? 9 : 10;
        case 0x13: return low ? 12 : 13;
        case 0x14: return low ? 14 : 15;
        default: return 0;
    }
}

}  // namespace cea608

namespace {

constexpr SInt64 kPairDuration = 1001;  // 1/30000 s
constexpr SInt64 kPairScale = 30000;
constexpr OSType kCaptionDataAtom = FourCC("cdat");

// Times out of range stick at the limits, since signed 64-bit overflow is undefined. Callers form
// the sum or product in 128 bits first.
SInt64 Clamp64(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<SInt64>(v);
}

SInt64 AddClamped(SInt64 a, SInt64 b) {
    return Clamp64(static_cast<__int128>(a) + b);
}

}  // namespace

CEA608Parser::CEA608Parser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                           CEA608Renderer* renderer)
    : TextParserBase(timeScale, callback, refCon), mRenderer(renderer) {}

CEA608Parser::~CEA608Parser() {
    delete mRenderer;
}

// Takes over the renderer on every path, failures included, so the caller must not delete it
// afterwards.
TextParserBase* CEA608Parser::CreateParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                                           TextRendererBase* renderer) {
    auto* caption = dynamic_cast<CEA608Renderer*>(renderer);
    if (!caption) delete renderer;  // the parser owns what it is given, and works without it
    if (timeScale <= 0) {
        delete caption;
        return nullptr;
    }
    try {
        return new CEA608Parser(timeScale, callback, refCon, caption);
    } catch (const std::bad_alloc&) {
        delete caption;
        return nullptr;
    }
}

void CEA608Parser::RegisterParsers() {
    RegisterParserFactory(kCaptionMediaType, kCEA608Format, CreateParser);
}

SInt64 CEA608Parser::ToPairUnits(SInt64 mediaTime) const {
    return Clamp64(static_cast<__int128>(mediaTime) * kPairScale / mTimeScale);
}

// A null nextTime is accepted and ignored, and a direction of 0 counts as forward. At a time scale
// of 600 the step is 20 (600 x 1001 / 30000, rounded down); at 10 the division gives 0 and the
// step becomes 1.
VYStatus CEA608Parser::NextInterestingTime(SInt64 time, SInt64* nextTime, SInt16 direction) {
    if (!nextTime) return kErrNone;
    // A pair in media units, at least one unit so that a caller stepping by it always moves.
    const SInt64 step = std::max<SInt64>(1, static_cast<SInt64>(mTimeScale) * kPairDuration / kPairScale);
    *nextTime = AddClamped(time, direction >= 0 ? step : -step);
    return kErrNone;
}

// Replaces the buffer with the sample at the given time. On failure the buffer and times are
// emptied, which AdvanceToTime takes as nothing loaded. On success the clock restarts at the
// sample's own start, which need not be the time asked for, and the caller's loop catches up.
VYStatus CEA608Parser::LoadSample(SInt64 time) {
    SInt64 sampleTime = 0, duration = 0;
    const VYStatus err = mSampleDataProc
                             ? mSampleDataProc(time, &sampleTime, &duration, mSampleBuffer, nullptr, mSampleDataRefCon)
                             : kErrParam;
    if (err != kErrNone) {
        BKDataSetLength(mSampleBuffer, 0);
        mSampleTime = mSampleDuration = 0;
        mPosition = 0;
        return err;
    }
    mSampleTime = sampleTime;
    mSampleDuration = duration;
    mPairClock = ToPairUnits(sampleTime);
    mPosition = 0;
    const BKIndex length = BKDataGetLength(mSampleBuffer);
    const UInt8* bytes = BKDataGetBytePtr(mSampleBuffer);
    if (length >= 8 && LoadBE32(bytes + 4) == kCaptionDataAtom) {
        const UInt32 size = LoadBE32(bytes);
        // A size too small for its own header leaves no pairs, and a size beyond the buffer is
        // ignored so that all bytes are used. A size of 20 in 32 bytes leaves 12 bytes, or six
        // pairs.
        if (size < 8)
            BKDataSetLength(mSampleBuffer, 8);
        else if (size < static_cast<UInt64>(length))
            BKDataSetLength(mSampleBuffer, size);
        mPosition = 8;
    }
    return kErrNone;
}

VYStatus CEA608Parser::AdvanceToTime(SInt64 time, Boolean) {
    const SInt64 target = ToPairUnits(time);
    VYStatus result = kErrNone;
    bool loaded = false;
    const SInt64 sampleEnd = AddClamped(mSampleTime, mSampleDuration);
    if (BKDataGetLength(mSampleBuffer) > 0) {
        if (time >= mSampleTime && time < sampleEnd) {
            loaded = true;
        } else {
            // Playing on into the next sample continues this one; any other jump resets the display.
            SInt64 nextTime = 0, nextDuration = 0;
            result = mSampleDataProc ? mSampleDataProc(sampleEnd, &nextTime, &nextDuration, nullptr, nullptr,
                                                       mSampleDataRefCon)
                                     : kErrParam;
            if (result == kErrNone) {
                // A very short next sample still counts as reached for half a second: at a time
                // scale of 600, a duration of 20 is stretched to 300.
                nextDuration = std::max<SInt64>(nextDuration, mTimeScale / 2);
                loaded = time >= nextTime && time < AddClamped(nextTime, nextDuration) && time >= sampleEnd;
            }
            if (!loaded) {
                if (mRenderer) mRenderer->InvalidData();
                BKDataSetLength(mSampleBuffer, 0);
                mPosition = 0;
                mSampleTime = mSampleDuration = 0;
                // Nothing is loaded in this call. The next one finds the buffer empty and the
                // clock at 0, and loads at its own time if that is above 0.
                mPairClock = 0;
                mLastTarget = target;
                if (mRenderer) mRenderer->SetCurrentTime(target);
                return result;
            }
        }
    }

    // Loads move forwards only: a sample of no duration would otherwise be loaded at its own time again
    // and again, and a callback answering an earlier sample would walk in a circle.
    bool haveLoad = false;
    SInt64 lastLoadAt = 0;
    while (mPairClock < target && result == kErrNone) {
        const SInt32 length = static_cast<SInt32>(std::min<BKIndex>(BKDataGetLength(mSampleBuffer), INT32_MAX));
        const UInt8* data = BKDataGetBytePtr(mSampleBuffer);
        while (mPosition < length && mPairClock < target) {
            const SInt32 before = mPosition;
            result = ProcessCodePair(data, &mPosition, length);
            // Whole pairs alone move the clock: going from position 8 to 10 adds 1001, while 8 to
            // 9, where the second byte turned out to be a control code, adds 0. Position and clock
            // are updated before the error check, so a later call goes on from there.
            mPairClock = AddClamped(mPairClock, ((mPosition - before) / 2) * kPairDuration);
            if (result != kErrNone) break;
        }
        if (result != kErrNone) break;
        SInt64 loadAt;
        if (!loaded) {
            loadAt = time;
        } else if (AddClamped(mSampleTime, mSampleDuration) < time) {
            loadAt = AddClamped(mSampleTime, mSampleDuration);
            if (loadAt <= mSampleTime || (haveLoad && loadAt <= lastLoadAt)) {
                mPosition = length;
                mPairClock = target;
                break;
            }
        } else {
            // The current sample reaches up to the wanted time. Once its bytes are used up nothing
            // more is due, so the clock is moved to the target, which ends the loop.
            if (mPosition >= length) mPairClock = target;
            continue;
        }
        result = LoadSample(loadAt);
        loaded = true;
        haveLoad = true;
        lastLoadAt = loadAt;
    }
    mLastTarget = target;
    if (mRenderer) mRenderer->SetCurrentTime(target);
    return result;
}

// Needs a byte from 0x20 to 0x7F, as the table index is not checked. Forgetting the last control
// code lets the same code act again after a character. Channel 0 stands for the channel of the
// last command, as characters carry none.
void CEA608Parser::ProcessCharacterByte(UInt8 byte) {
    mLastControl[0] = mLastControl[1] = 0;
    if (mRenderer) mRenderer->Character(0, cea608::kStandardCharacters[byte - 0x20], false);
}

VYStatus CEA608Parser::ProcessCodePair(const UInt8* data, SInt32* position, SInt32 length) {
    if (!data || !position || *position < 0 || *position >= length) return kErrParam;
    SInt32 pos = *position;
    // Pairs start at even positions. The renderer gets the clock before the pair's commands, since
    // a carriage return takes it as the start of its movement.
    if ((pos & 1) == 0 && mRenderer) mRenderer->SetCurrentTime(mPairClock);
    const UInt8 b1 = data[pos] & 0x7F;
    if (b1 >= 0x10 && b1 <= 0x1F) {
        if (pos + 1 >= length) {
            // The sample ends inside the code: it can never be completed, so it is dropped.
            *position = length;
            return kErrCodecBadData;
        }
        ProcessControlCode(b1, data[pos + 1] & 0x7F);
        *position = pos + 2;
        return kErrNone;
    }
    if (b1 >= 0x20) ProcessCharacterByte(b1);
    ++pos;  // the first byte, a character or a null byte
    if (pos >= length) {
        *position = pos;
        return kErrNone;
    }
    if ((pos & 1) == 0 && mRenderer) mRenderer->SetCurrentTime(mPairClock);
    const UInt8 b2 = data[pos] & 0x7F;
    if (b2 >= 0x10 && b2 <= 0x1F) {
        // A control code in the second place: the next call takes it as the first byte of a pair.
        *position = pos;
        return kErrCodecBadData;
    }
    if (b2 >= 0x20) ProcessCharacterByte(b2);
    *position = pos + 1;
    return kErrNone;
}

void CEA608Parser::ProcessControlCode(UInt8 b1, UInt8 b2) {
    // Clearing the stored code means that just one repeat is dropped: of three copies in a row,
    // the first and third act.
    if (b1 == mLastControl[0] && b2 == mLastControl[1]) {
        // The repeated copy of a code sent twice for safety.
        mLastControl[0] = mLastControl[1] = 0;
        return;
    }
    mLastControl[0] = b1;
    mLastControl[1] = b2;
    if (!mRenderer) return;
    CEA608Renderer& r = *mRenderer;
    // Bit 0x08 of the first byte is the channel: 0x14 is channel 1 and 0x1C channel 2, both with
    // base 0x14.
    const UInt8 channel = b1 < 0x18 ? 1 : 2;
    const UInt8 base = b1 & 0x17;
    if (base == 0x10 && b2 >= 0x20 && b2 <= 0x2F) {
        // MidRowCode writes a space, so stepping back first puts the attribute in the cell before
        // the cursor. From column 10, cell 9 is cleared and rewritten, and the cursor ends at 10
        // again.
        r.Backspace(channel);
        r.MidRowCode(channel, &cea608::kAttributeCodes1[b2 - 0x20]);
    } else if (base == 0x11 && b2 >= 0x20 && b2 <= 0x2F) {
        r.MidRowCode(channel, &cea608::kMidRowCodes[b2 - 0x20]);
    } else if (base == 0x11 && b2 >= 0x30 && b2 <= 0x3F) {
        r.Character(channel, cea608::kSpecialCharacters[b2 - 0x30], b2 == 0x39);
    } else if ((base == 0x12 || base == 0x13) && b2 >= 0x20 && b2 <= 0x3F) {
        // An extended character replaces the one sent just before it, so that one is removed
        // first.
        r.Backspace(channel);
        r.Character(channel, (base == 0x12 ? cea608::kExtendedCharacters1 : cea608::kExtendedCharacters2)[b2 - 0x20],
                    false);
    } else if (base == 0x14 && b2 >= 0x20 && b2 <= 0x2F) {
        switch (b2) {
            case 0x20: r.ResumeCaptionLoading(channel); break;
            case 0x21: r.Backspace(channel); break;
            case 0x24: r.DeleteToEndOfRow(channel); break;
            case 0x25: r.RollUpCaptions(channel, 2); break;
            case 0x26: r.RollUpCaptions(channel, 3); break;
            case 0x27: r.RollUpCaptions(channel, 4); break;
            case 0x28: r.FlashOn(channel); break;
            case 0x29: r.ResumeDirectCaptioning(channel); break;
            case 0x2A: r.TextRestart(channel); break;
            case 0x2B: r.TextDisplay(channel); break;
            case 0x2C: r.EraseDisplayedMemory(channel); break;
            case 0x2D: r.CarriageReturn(channel); break;
            case 0x2E: r.EraseNonDisplayedMemory(channel); break;
            case 0x2F: r.EndOfCaption(channel); break;
            default: break;  // alarm off and on
        }
    } else if (base == 0x17 && b2 >= 0x21 && b2 <= 0x23) {
        r.TabOffset(channel, static_cast<UInt8>(b2 - 0x20));
    } else if (base == 0x17 && b2 >= 0x2D && b2 <= 0x2F) {
        r.Backspace(channel);
        r.MidRowCode(channel, &cea608::kAttributeCodes2[b2 - 0x2D]);
    } else if (base >= 0x11 && b2 >= 0x40) {
        // Both halves of the second byte's range share the 32 entries and differ in the row. For
        // 0x14 with 0x74 the row is 15 and the entry is 0x34 & 0x1F = 20, an indent of 8.
        const UInt8 row = cea608::PreambleRow(b1, b2);
        const auto& entry = cea608::kPreambleAddressCodes[(b2 - 0x40) & 0x1F];
        if (row) r.PreambleAddressCode(channel, row, &entry.style, entry.indent);
    } else if (base == 0x10 && b2 >= 0x40 && b2 <= 0x5F) {
        const auto& entry = cea608::kPreambleAddressCodes[b2 - 0x40];
        r.PreambleAddressCode(channel, 11, &entry.style, entry.indent);
    }
}
