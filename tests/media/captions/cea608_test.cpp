// The CEA-608 parser and caption memory on hand-made samples: the decoding tables, doubled codes,
// the pair clock across samples and seeks, and the memory's commands at the edges of the grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/captions/cea608_parser.h"
#include "tests/support/caption_movies.h"

namespace {

using Bytes = std::vector<UInt8>;

struct FakeSample {
    SInt64 time, duration;
    Bytes bytes;
};

// A media of samples in memory, at a time scale of 600 unless a test says otherwise.
struct FakeMedia {
    std::vector<FakeSample> samples;
    int calls = 0;
    // The callback gets no object, so refCon has to be the FakeMedia itself. st and dur are
    // written without a null check, while data may be null when just the times are wanted.
    static VYStatus SampleData(SInt64 t, SInt64* st, SInt64* dur, BKMutableDataRef data, BKMutableDataRef, void* refCon) {
        auto* self = static_cast<FakeMedia*>(refCon);
        ++self->calls;
        for (const FakeSample& s : self->samples) {
            // The interval is half open: with samples at 0 and 600, each 600 long, time 599
            // belongs to the first and 600 to the second. A sample without duration answers at its
            // exact start time alone.
            if (t >= s.time && (t < s.time + s.duration || (s.duration == 0 && t == s.time))) {
                *st = s.time;
                *dur = s.duration;
                if (data) {
                    BKDataSetLength(data, 0);
                    BKDataAppendBytes(data, s.bytes.data(), static_cast<BKIndex>(s.bytes.size()));
                }
                return kErrNone;
            }
        }
        return -2010;  // no sample there
    }
};

// Builds an atom: a four-byte big-endian size that counts the eight header bytes too, the type,
// then the pairs. Sixteen bytes of pairs give 24, written 00 00 00 18. A size of 0 or more is
// written as given while all the pairs are still appended, so the two can disagree.
Bytes Cdat(const Bytes& pairs, SInt32 size = -1) {
    const UInt32 n = size >= 0 ? static_cast<UInt32>(size) : static_cast<UInt32>(pairs.size() + 8);
    Bytes b{static_cast<UInt8>(n >> 24), static_cast<UInt8>(n >> 16), static_cast<UInt8>(n >> 8), static_cast<UInt8>(n),
            'c', 'd', 'a', 't'};
    b.insert(b.end(), pairs.begin(), pairs.end());
    return b;
}

Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    // An odd string gets a null byte so that the next code starts on a pair boundary: "RAW"
    // becomes 52 41 57 00.
    if (b.size() % 2) b.push_back(0);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kRCL{0x14, 0x20}, kEOC{0x14, 0x2F}, kENM{0x14, 0x2E}, kPAC15{0x14, 0x70}, kNull{0x00, 0x00};
// Selects loading into the hidden memory, erases that memory and puts the cursor in row 15. Each
// code is doubled, so this takes six pairs, a number the pair clock test counts on.
const Bytes kLoad = kRCL + kRCL + kENM + kENM + kPAC15 + kPAC15;

// The parser takes the renderer over and reads samples through a pointer to media. It is therefore
// destroyed in the destructor's body, while media still exists, and a Harness must not be copied.
// The renderer pointer is for looking at the memories and is not deleted here.
struct Harness {
    FakeMedia media;
    QuietCEA608Renderer* renderer = new QuietCEA608Renderer;
    CEA608Parser* parser;
    explicit Harness(std::vector<FakeSample> samples, SInt32 scale = 600) {
        media.samples = std::move(samples);
        parser = static_cast<CEA608Parser*>(
            TextParserCreate(kCaptionMediaType, kCEA608Format, scale, FakeMedia::SampleData, &media, renderer));
    }
    ~Harness() { TextParserDestroy(parser); }
    std::string Shown() const { return CaptionMemoryText(renderer->DisplayedMemory()); }
    std::string Loading() const { return CaptionMemoryText(renderer->NonDisplayedMemory()); }
};

// Each case plays one sample to its end and compares the displayed memory. The longest has 12
// pairs, 12 x 1001 = 12012 on the pair clock, and time 599 is 29950 there, so no case is cut off
// by time.
TEST(CEA608Parser, DecodesBytesAndCodePairs) {
    struct Case {
        const char* name;
        Bytes pairs;
        std::string shown;
    };
    // With three EOCs the first shows AB, the second is dropped as a repeat, and the third swaps
    // the empty memory back in. In the parity case 0xC1 and 0x94 lose their top bit and read as
    // 0x41 and 0x14, while 0x42 has an even number of ones and is taken all the same. The codes
    // led by 0x12 and 0x13 replace the character before them, so the "e" and the "x" are gone.
    const Case cases[] = {
        {"a doubled EOC swaps once", kLoad + Text("AB") + kEOC + kEOC, "AB"},
        {"a tripled EOC swaps twice", kLoad + Text("AB") + kEOC + kEOC + kEOC, ""},
        {"null bytes do not break the doubling", kLoad + Text("AB") + kEOC + kNull + kEOC, "AB"},
        {"a character between breaks it", kLoad + Text("AB") + kEOC + Text("C") + kEOC, "C"},
        {"0x27 and 0x7F", kLoad + Bytes{0x27, 0x7F} + kEOC, "\u2019\u2588"},
        {"the parity bit is masked, never checked", kLoad + Bytes{0xC1, 0x42} + Bytes{0x94, 0x2F}, "AB"},
        {"0x12 0x2B writes over the character before", kLoad + Text("Ae") + Bytes{0x12, 0x2B} + kEOC, "A\u00a9"},
        {"0x13 0x3F", kLoad + Text("x") + Bytes{0x13, 0x3F} + kEOC, "\u251b"},
        {"special characters", kLoad + Bytes{0x11, 0x37, 0x11, 0x30} + kEOC, "\u266a\u00ae"},
        {"standard character table", kLoad + Bytes{0x2A, 0x5C, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E, 0x00} + kEOC,
         "\u00e1\u00e9\u00ed\u00f3\u00fa\u00e7\u00f7\u00d1\u00f1"},
        {"field-2 codes are not decoded", kLoad + Text("AB") + Bytes{0x15, 0x2F} + kEOC, "AB"},
        {"channel 2 codes leave channel 1 alone", kLoad + Text("AB") + Bytes{0x1C, 0x2F} + Text("CD") + kEOC, "AB"},
        {"a tab offset moves the cursor", kLoad + Text("A") + Bytes{0x17, 0x22} + Text("B") + kEOC, "A  B"},
        {"a mid-row code is a space", kLoad + Text("A") + Bytes{0x11, 0x2E} + Text("B") + kEOC, "A B"},
        {"a background attribute backs up over its space", kLoad + Text("A ") + Bytes{0x10, 0x20} + Text("B") + kEOC, "A B"},
        {"characters before any mode are dropped", Text("XY") + kLoad + Text("AB") + kEOC, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({{0, 600, Cdat(c.pairs)}});
        ASSERT_NE(h.parser, nullptr);
        EXPECT_EQ(TextParserAdvanceToTime(h.parser, 599, 0), kErrNone);
        EXPECT_EQ(h.Shown(), c.shown);
    }
}

TEST(CEA608Parser, TransparentSpaceShowsNothing) {
    Harness h({{0, 600, Cdat(kLoad + Text("A") + Bytes{0x11, 0x39} + Text("B") + kEOC)}});
    TextParserAdvanceToTime(h.parser, 599, 0);
    // Columns count from 1, so A is in cell 1, the transparent space in 2 and B in 3. The
    // character of cell 2 reads as a plain space, so displayable is what tells the two apart.
    const MemoryRow& row = h.renderer->DisplayedMemory().Row(15);
    EXPECT_TRUE(row.Cell(1).displayable);
    EXPECT_FALSE(row.Cell(2).displayable);
    EXPECT_EQ(row.Character(2), u' ');
    EXPECT_TRUE(row.Cell(3).displayable);
}

TEST(CEA608Parser, ShortCaptionDataAtomIsCutToItsSize) {
    const Bytes pairs = kLoad + Text("AB") + kEOC + kEOC + Text("CD");
    // The pairs take 20 bytes, so the atom is 28 long but declares 26, which leaves the two bytes
    // of "CD" outside. Had they been read, they would stand in the hidden memory that Loading()
    // looks at.
    Harness h({{0, 600, Cdat(pairs, static_cast<SInt32>(8 + pairs.size() - 2))}});
    TextParserAdvanceToTime(h.parser, 599, 0);
    EXPECT_EQ(h.Shown(), "AB");
    EXPECT_EQ(h.Loading(), "");  // "CD" lay past the atom's size
    // Raw pairs without an atom are read from the first byte.
    Harness raw({{0, 600, kLoad + Text("RAW") + kEOC}});
    TextParserAdvanceToTime(raw.parser, 599, 0);
    EXPECT_EQ(raw.Shown(), "RAW");
}

TEST(CEA608Parser, PairClockRunsAtTheNtscPairRate) {
    // 600 units a second, 50 pair-clock units each: the EOC is the eighth pair, at 7 x 1001 = 7007.
    const Bytes pairs = kLoad + Text("AB") + kEOC + kEOC;
    Harness early({{0, 1200, Cdat(pairs)}});
    TextParserAdvanceToTime(early.parser, 140, 0);  // 7000: the EOC is still to come
    EXPECT_EQ(early.Shown(), "");
    // The pair clock stands at the start of the next pair, here ahead of the renderer's clock,
    // which takes the time asked for: 140 x 50 = 7000.
    EXPECT_EQ(early.parser->PairClock(), 7007);
    EXPECT_EQ(early.renderer->GetCurrentTime(), 7000);
    TextParserAdvanceToTime(early.parser, 141, 0);  // 7050
    EXPECT_EQ(early.Shown(), "AB");
    TextParserAdvanceToTime(early.parser, 100, 0);  // back inside the sample: nothing is replayed or reset
    EXPECT_EQ(early.Shown(), "AB");
    // Past the sample's pairs the clock waits at the time advanced to.
    TextParserAdvanceToTime(early.parser, 1000, 0);
    // The nine pairs end at 9 x 1001 = 9009, yet the clock reads 1000 x 50 = 50000: with no pairs
    // left it is carried to the target.
    EXPECT_EQ(early.parser->PairClock(), 50000);
}

TEST(CEA608Parser, NextSamplesLoadAndSeeksReset) {
    Harness h({{0, 600, Cdat(kLoad + Text("ONE") + kEOC + kEOC)},
               {600, 600, Cdat(kLoad + Text("TWO") + kEOC + kEOC)},
               {1200, 600, Cdat(kLoad + Text("THREE") + kEOC + kEOC)},
               {6000, 600, Cdat(kLoad + Text("FAR") + kEOC + kEOC)}});
    TextParserAdvanceToTime(h.parser, 500, 0);
    EXPECT_EQ(h.Shown(), "ONE");
    TextParserAdvanceToTime(h.parser, 1100, 0);  // playing on into the next sample
    EXPECT_EQ(h.Shown(), "TWO");
    // Backwards outside the sample: the display is reset and nothing new is drawn in that call.
    TextParserAdvanceToTime(h.parser, 100, 0);
    EXPECT_EQ(h.Shown(), "");
    EXPECT_EQ(h.renderer->Mode(), kCaptionModeNone);
    TextParserAdvanceToTime(h.parser, 500, 0);
    EXPECT_EQ(h.Shown(), "ONE");
    // A jump far ahead resets too; the next advance loads the sample at its time.
    TextParserAdvanceToTime(h.parser, 6500, 0);
    EXPECT_EQ(h.Shown(), "");
    // Between the two calls there is time for just two pairs, 50 x 50 = 2500 units, but the EOC is
    // the ninth. The text can appear because the sample is played from its own start at 6000, not
    // from the time of the jump.
    TextParserAdvanceToTime(h.parser, 6550, 0);
    EXPECT_EQ(h.Shown(), "FAR");
}

// A sample with duration 0 ends where it starts, so looking for what follows its end finds the
// same sample again. The limits on calls check that an advance does not keep asking.
TEST(CEA608Parser, SamplesWithoutDurationDoNotLoadForever) {
    Harness h({{0, 600, Cdat(kLoad + Text("A") + kEOC + kEOC)}, {600, 0, Cdat(kLoad + Text("Z") + kEOC + kEOC)}});
    TextParserAdvanceToTime(h.parser, 590, 0);
    const int before = h.media.calls;
    EXPECT_EQ(TextParserAdvanceToTime(h.parser, 800, 0), kErrNone);
    EXPECT_LT(h.media.calls - before, 6);
    EXPECT_EQ(h.Shown(), "Z");  // read once
    EXPECT_EQ(h.renderer->GetCurrentTime(), 800 * 30000 / 600);
    EXPECT_EQ(TextParserAdvanceToTime(h.parser, 850, 0), kErrNone);
    // The count still starts from before, so the limit of 12 covers both advances together.
    EXPECT_LT(h.media.calls - before, 12);
}

TEST(CEA608Parser, MissingSecondByteOfAControlCode) {
    // At the end of a sample it can never come: reported once, then the next sample plays.
    Harness h({{0, 600, Cdat(kLoad + Text("AB") + kEOC + kEOC + Bytes{0x14})},
               {600, 600, Cdat(kLoad + Text("CD") + kEOC + kEOC)}});
    // The error does not undo the pairs in front of it: AB has already been swapped in when the
    // lone 0x14 is met.
    EXPECT_EQ(TextParserAdvanceToTime(h.parser, 599, 0), kErrCodecBadData);
    EXPECT_EQ(h.Shown(), "AB");
    EXPECT_EQ(TextParserAdvanceToTime(h.parser, 1199, 0), kErrNone);
    EXPECT_EQ(h.Shown(), "CD");
    // In the second place of a character pair: the next call takes it as a pair of its own.
    Harness odd({{0, 600, Cdat(kLoad + Text("A") + Bytes{0x14, 0x2F, 0x14, 0x2F, 0x00})}});
    // ('A', 0x14) is a character and the start of a code: the code is cut from its pair.
    Bytes pairs = kLoad + Bytes{'A', 0x14, 0x2F, 0x00};
    Harness cut({{0, 600, Cdat(pairs)}});
    // The first call stores A and stops at 0x14 with an error. The second asks for the same time,
    // goes on at 0x14 0x2F and reads it as EOC, so an error has to leave the code unread.
    EXPECT_EQ(TextParserAdvanceToTime(cut.parser, 599, 0), kErrCodecBadData);
    EXPECT_EQ(TextParserAdvanceToTime(cut.parser, 599, 0), kErrNone);
    EXPECT_EQ(cut.Shown(), "A");
}

TEST(CEA608Parser, ProcessCodePairRefusesBadArguments) {
    Harness h({});
    const UInt8 data[2] = {0x41, 0x42};
    SInt32 pos = 0;
    EXPECT_EQ(h.parser->ProcessCodePair(nullptr, &pos, 2), kErrParam);
    EXPECT_EQ(h.parser->ProcessCodePair(data, nullptr, 2), kErrParam);
    // With two bytes of data, position 2 leaves nothing to read and -1 lies before the start, so
    // both have to be refused before a byte is fetched.
    pos = 2;
    EXPECT_EQ(h.parser->ProcessCodePair(data, &pos, 2), kErrParam);
    pos = -1;
    EXPECT_EQ(h.parser->ProcessCodePair(data, &pos, 2), kErrParam);
}

// A pair lasts 1001/30000 of a second. At scale 600 that is 20.02 units, used as 20, and at scale
// 1000 it is 33.37, used as 33. At scale 1 it is far below one unit, so the step is held to at
// least 1; otherwise the next time would equal the time given.
TEST(CEA608Parser, StepIsOnePairInMediaUnits) {
    const struct {
        SInt32 scale;
        SInt64 step;
    } cases[] = {{600, 20}, {30000, 1001}, {1000, 33}, {29, 1}, {1, 1}};
    for (const auto& c : cases) {
        Harness h({}, c.scale);
        ASSERT_NE(h.parser, nullptr) << c.scale;
        SInt64 next = 0;
        EXPECT_EQ(TextParserNextInterestingTime(h.parser, 100, &next, 1), kErrNone);
        EXPECT_EQ(next, 100 + c.step) << c.scale;
        EXPECT_EQ(TextParserNextInterestingTime(h.parser, 100, &next, -1), kErrNone);
        EXPECT_EQ(next, 100 - c.step) << c.scale;
        EXPECT_EQ(TextParserNextInterestingTime(h.parser, 100, nullptr, 1), kErrNone);
    }
    // A time scale of 0 would be divided by: no parser, and the renderer does not leak.
    EXPECT_EQ(TextParserCreate(kCaptionMediaType, kCEA608Format, 0, FakeMedia::SampleData, nullptr,
                               new QuietCEA608Renderer),
              nullptr);
}

// ---- The memory ----

struct MemoryCase {
    const char* name;
    // Plain function pointers, so the lambdas in the table cannot capture; what run leaves in the
    // renderer is all that check sees.
    void (*run)(CEA608Renderer&);
    void (*check)(const CEA608Renderer&);
};

// Each char is widened on its own, so the strings have to be ASCII; a multi-byte UTF-8 character
// would arrive as several wrong ones.
void Chars(CEA608Renderer& r, const char* s) {
    for (; *s; ++s) r.Character(0, static_cast<UniChar>(*s), false);
}

TEST(CEA608Memory, CommandsAtTheEdges) {
    const MemoryCase cases[] = {
        {"characters in mode 0 are ignored",
         [](CEA608Renderer& r) {
             r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
             Chars(r, "AB");
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionMemoryText(r.NonDisplayedMemory()), "");
             EXPECT_EQ(CaptionMemoryText(r.DisplayedMemory()), "");
         }},
        {"a 33rd character overwrites column 32",
         [](CEA608Renderer& r) {
             r.ResumeDirectCaptioning(1);
             Chars(r, "abcdefghijklmnopqrstuvwxyz012345X");
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 15), "abcdefghijklmnopqrstuvwxyz01234X");
             EXPECT_EQ(r.DisplayedMemory().cursorColumn, 32);
         }},
        {"backspace at 32 clears 31 and 32",
         [](CEA608Renderer& r) {
             r.ResumeDirectCaptioning(1);
             Chars(r, "abcdefghijklmnopqrstuvwxyz012345");
             // In a row that is not full the cursor is past the last character. Here it stands on
             // it, so the backspace takes that cell and the one before, the 5 and the 4, and 30
             // characters remain.
             r.Backspace(1);
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 15), "abcdefghijklmnopqrstuvwxyz0123");
             EXPECT_EQ(r.DisplayedMemory().cursorColumn, 31);
         }},
        {"RU3 after RU4 erases row 12",
         [](CEA608Renderer& r) {
             r.RollUpCaptions(1, 4);
             for (const char* line : {"r1", "r2", "r3", "r4"}) {
                 if (line[1] != '1') r.CarriageReturn(1);
                 Chars(r, line);
             }
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 12), "r1");
             // Three rows with the base at 15 are rows 13 to 15. Row 12 falls out of the window
             // and has to be erased, or r1 would stay on screen.
             r.RollUpCaptions(1, 3);
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 12), "");
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 13), "r2");
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 15), "r4");
             EXPECT_EQ(r.RollUpRows(), 3);
         }},
        {"RU2, a PAC for row 3, then RU4 moves the window down a row",
         [](CEA608Renderer& r) {
             r.RollUpCaptions(1, 2);
             Chars(r, "base");
             r.PreambleAddressCode(1, 3, &kCaptionDefaultStyle, 0);
             // A window of four rows does not fit above a base in row 3, so the base moves to row
             // 4 and takes the text along.
             r.RollUpCaptions(1, 4);
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(r.DisplayedMemory().cursorRow, 4);
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 4), "base");
         }},
        {"a PAC for row 1 with three roll-up rows puts the base row at 3",
         [](CEA608Renderer& r) {
             r.RollUpCaptions(1, 3);
             // A base in row 1 would put the top of the window at 1 - 3 + 1 = -1, so the base
             // becomes 3 and the window covers rows 1 to 3.
             r.PreambleAddressCode(1, 1, &kCaptionDefaultStyle, 0);
         },
         [](const CEA608Renderer& r) { EXPECT_EQ(r.DisplayedMemory().cursorRow, 3); }},
        {"a carriage return with the window at the top keeps inside the rows",
         [](CEA608Renderer& r) {
             r.RollUpCaptions(1, 4);
             r.PreambleAddressCode(1, 1, &kCaptionDefaultStyle, 0);  // raised to row 4
             Chars(r, "top");
             r.CarriageReturn(1);
             r.CarriageReturn(1);
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 2), "top");
             EXPECT_EQ(r.DisplayedMemory().cursorColumn, 1);
         }},
        {"indent 8 after a character in column 8 sets no base style",
         [](CEA608Renderer& r) {
             r.ResumeDirectCaptioning(1);
             // An indent of n puts the cursor in column n + 1: 7 leads to column 8, and the 8
             // below to column 9, where x has already left it.
             r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 7);
             Chars(r, "x");
             r.PreambleAddressCode(1, 15, &cea608::kPreambleAddressCodes[2].style, 8);
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(r.DisplayedMemory().cursorColumn, 9);
             EXPECT_FALSE(r.DisplayedMemory().Row(15).Cell(9).hasBase);
             EXPECT_TRUE(r.DisplayedMemory().Row(15).Cell(8).hasBase);
         }},
        {"TR on channel 2 puts a channel-1 renderer in text mode",
         [](CEA608Renderer& r) {
             r.ResumeCaptionLoading(1);
             r.TextRestart(2);
             Chars(r, "ignored");
             r.ResumeCaptionLoading(1);
             Chars(r, "kept");
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionMemoryText(r.NonDisplayedMemory()), "kept");
             EXPECT_EQ(r.Mode(), kCaptionModePopOn);
         }},
        {"an invalid-data reset erases whatever channel spoke last",
         [](CEA608Renderer& r) {
             r.ResumeDirectCaptioning(1);
             Chars(r, "shown");
             r.EndOfCaption(2);  // only records channel 2
             // InvalidData takes no channel, so the erasing cannot depend on the channel recorded
             // last, which is 2 here.
             r.InvalidData();
         },
         [](const CEA608Renderer& r) {
             EXPECT_EQ(CaptionMemoryText(r.DisplayedMemory()), "");
             EXPECT_EQ(r.Mode(), kCaptionModeNone);
         }},
        {"delete to end of row keeps the character before the cursor",
         [](CEA608Renderer& r) {
             r.ResumeDirectCaptioning(1);
             Chars(r, "abcdef");
             r.PreambleAddressCode(1, 15, &kCaptionDefaultStyle, 0);
             // Column 1 plus 2 is column 3, so the delete starts on c, and a and b stay.
             r.TabOffset(1, 2);
             r.DeleteToEndOfRow(1);
         },
         [](const CEA608Renderer& r) { EXPECT_EQ(CaptionRowText(r.DisplayedMemory(), 15), "ab"); }},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuietCEA608Renderer r;
        c.run(r);
        c.check(r);
    }
}

TEST(CEA608Memory, EndOfCaptionMarksTheOldCaptionsRowsForRedrawing) {
    QuietCEA608Renderer r;
    r.ResumeCaptionLoading(1);
    r.PreambleAddressCode(1, 10, &kCaptionDefaultStyle, 0);
    Chars(r, "first");
    r.EndOfCaption(1);
    // Rendering clears the dirty marks even with a null context, so the checks below see just what
    // happens after it.
    r.Render(nullptr, {}, {});
    EXPECT_FALSE(r.IsDisplayDirty());
    r.PreambleAddressCode(1, 14, &kCaptionDefaultStyle, 0);
    Chars(r, "second");
    EXPECT_FALSE(r.IsDisplayDirty());  // loading does not touch the display
    r.EndOfCaption(1);
    EXPECT_TRUE(r.IsDisplayDirty());
    // The new caption has nothing in row 10, but the row must still be redrawn, or "first" would
    // stay on screen beside "second".
    EXPECT_TRUE(r.DisplayedMemory().Row(10).IsDirty());  // where "first" was
    EXPECT_EQ(CaptionMemoryText(r.DisplayedMemory()), "second");
    r.Render(nullptr, {}, {});
    EXPECT_FALSE(r.IsDisplayDirty());
    // The display flag changing makes it dirty by itself.
    r.SetProperty(kTextRendererPropertyKey_DoDisplay, kBKBooleanFalse);
    EXPECT_TRUE(r.IsDisplayDirty());
    r.Render(nullptr, {}, {});
    EXPECT_FALSE(r.IsDisplayDirty());
}

TEST(CEA608Memory, RollUpProgress) {
    QuietCEA608Renderer r;
    EXPECT_EQ(r.RollUpCompletedPercentage(), 1.0f);
    r.RollUpCaptions(1, 2);
    Chars(r, "a");
    // The time is set first because the carriage return takes the current time as the start of the
    // movement.
    r.SetCurrentTime(30000);
    r.CarriageReturn(1);
    EXPECT_EQ(r.RollUpStart(), 30000);
    // The movement lasts 13013 units of 30000 a second, about 0.43 seconds. 13013 / 2 is an
    // integer division giving 6506, so the middle step expects a little under a half. From the end
    // on, the share stays at 1.
    const struct {
        SInt64 time;
        float done;
    } steps[] = {{30000, 0.0f}, {30000 + 13013 / 2, (13013 / 2) / 13013.0f}, {30000 + 13012, 13012 / 13013.0f},
                 {30000 + 13013, 1.0f}, {90000, 1.0f}};
    for (const auto& s : steps) {
        r.SetCurrentTime(s.time);
        EXPECT_FLOAT_EQ(r.RollUpCompletedPercentage(), s.done) << s.time;
    }
    // While the movement runs, every new time needs a drawing; after it, only changed cells do.
    r.SetCurrentTime(31000);
    r.Render(nullptr, {}, {});
    r.SetCurrentTime(32000);
    EXPECT_TRUE(r.IsDisplayDirty());
    // The movement ended at 30000 + 13013 = 43013. The drawing at 50000 shows the finished
    // position; after that a new time alone asks for nothing.
    r.SetCurrentTime(50000);
    r.Render(nullptr, {}, {});
    r.SetCurrentTime(51000);
    EXPECT_FALSE(r.IsDisplayDirty());
}

// Cells 1 and 2 hold "ab", cell 3 the space of the mid-row code, 4 and 5 "cd", and from 6 on the
// row is empty.
TEST(CEA608Memory, StylesAlongARow) {
    QuietCEA608Renderer r;
    r.ResumeDirectCaptioning(1);
    r.PreambleAddressCode(1, 15, &cea608::kPreambleAddressCodes[2].style, 0);  // green
    Chars(r, "ab");
    r.MidRowCode(1, &cea608::kMidRowCodes[14]);  // italics
    Chars(r, "cd");
    const MemoryRow& row = r.DisplayedMemory().Row(15);
    bool shows = false;
    CaptionStyle s = row.GetStyleForCell(1, &shows);
    EXPECT_TRUE(shows);
    EXPECT_EQ(s.foreground, &caption_colors::kGreen);
    EXPECT_EQ(s.italic, kCaptionFlagOff);
    s = row.GetStyleForCell(4, &shows);
    // The mid-row code turns italics on and leaves the green of the preamble code in force.
    EXPECT_EQ(s.foreground, &caption_colors::kGreen);
    EXPECT_EQ(s.italic, kCaptionFlagOn);
    s = row.GetStyleForCell(6, &shows);
    EXPECT_FALSE(shows);
    // The result is the first column after the one given where the style differs. Cells 4 and 5
    // are passed over below because they match cell 3, and 33, one past the last column, stands
    // for none.
    EXPECT_EQ(row.GetNextStyleChange(1), 3);   // the mid-row code's cell
    EXPECT_EQ(row.GetNextStyleChange(3), 6);   // the end of the text
    EXPECT_EQ(row.GetNextStyleChange(6), 33);  // nothing more
}

}  // namespace
