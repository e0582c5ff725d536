// The text media sample format. Outside truth first: 3GPP timed text and chapter tracks that
// ffmpeg wrote, read sample by sample and compared with what ffmpeg and ffprobe report of them
// (the texts, the styles as .ass override tags, the description's bytes). Then hand-built samples
// for the modifier atoms and their edge cases, and hostile samples that must give a status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "media/text/text_routines.h"
#include "tests/support/text_sample_bytes.h"

namespace {

// A four-char code from its text at run time.
OSType Code(const char* s) { return LoadBE32(s); }

using namespace textmedia;
using namespace vistrel::test::textbytes;

// Ends in a slash because the tests append bare file names to it.
const std::string kDir = std::string(VISTREL_TEST_DATA "/text/");

// Copies the bytes out, so the result outlives the handle. A null handle gives an empty vector,
// the same as a handle of size zero.
Bytes BytesOf(Handle h) { return h ? Bytes(*h, *h + GetHandleSize(h)) : Bytes{}; }

// The size field counts its own 8-byte header, so a 4-byte payload gives 12. Size and type are
// big-endian, and atoms are simply appended one after another to build a sample's tail.
void PutAtom(Bytes& b, const char* type, const Bytes& payload) {
    Put32(b, static_cast<UInt32>(payload.size() + 8));
    Put32(b, Code(type));
    b.insert(b.end(), payload.begin(), payload.end());
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Builds one 20-byte style element: start at 0, two zero words at 4 and 6, font at 8, face at 10,
// a pad byte, size at 12, then red, green and blue from 14. Reader::Runs reads these same offsets,
// so the two must change together.
Bytes Element(SInt32 start, SInt16 font, UInt8 face, SInt16 size, UInt16 red = 0) {
    Bytes e;
    Put32(e, static_cast<UInt32>(start));
    Put16(e, 0);
    Put16(e, 0);
    Put16(e, static_cast<UInt16>(font));
    e.push_back(face);
    e.push_back(0);
    Put16(e, static_cast<UInt16>(size));
    Put16(e, red);
    Put16(e, 0);
    Put16(e, 0);
    return e;
}

// A 'text' description: flags, justification, a 200 x 50 box, the default style and font name.
Bytes TextDescription(UInt32 flags = 0, SInt32 just = 0, SInt16 font = kVYSansSerifFont, SInt16 size = 12,
                      const std::string& fontName = "DejaVu Sans") {
    // The bytes before the name come to 59: a 16-byte header, flags and justification to 24,
    // background to 30, box to 38, the 20-byte element to 58, and the name's length byte. With the
    // 11 letters of "DejaVu Sans" the size field is 70.
    Bytes d;
    Put32(d, static_cast<UInt32>(59 + fontName.size()));
    Put32(d, kTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, flags);
    Put32(d, static_cast<UInt32>(just));
    d.insert(d.end(), 6, 0);
    // The box is stored top, left, bottom, right, so the height 50 comes before the width 200.
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 50);
    Put16(d, 200);
    const Bytes e = Element(0, font, 0, size);
    d.insert(d.end(), e.begin(), e.end());
    // The name is a Pascal string with a one-byte length, which limits it to 255 bytes.
    d.push_back(static_cast<UInt8>(fontName.size()));
    d.insert(d.end(), fontName.begin(), fontName.end());
    return d;
}

// A 'tx3g' description with the font table's entries (ID, name bytes).
Bytes Tx3gDescription(const std::vector<std::pair<UInt16, Bytes>>& fonts, UInt8 size = 18) {
    // The fixed part ends at offset 46: the box is at 26 and the 12-byte default style record at
    // 34, with its font ID at 38, face at 40 and size at 41. The font table box follows, and other
    // tests patch or cut the description by these offsets.
    Bytes d;
    // A placeholder, overwritten at the end once the font table's length is known.
    Put32(d, 0);
    Put32(d, kTimedTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    // Of these three bits only 0x20 is expected to survive the conversion to a text description;
    // TimedTextAtoms checks that.
    Put32(d, 0x20 | 0x1000 | 0x4000);
    d.push_back(1);                 // centre
    d.push_back(0xFF);              // bottom
    d.insert(d.end(), {0x10, 0x20, 0x30, 0x80});
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 60);
    Put16(d, 300);
    Put16(d, 0);
    Put16(d, 0);
    // The default style uses the first table entry's ID, so its font can be looked up. With an
    // empty table the ID is 1 and nothing in the table answers to it.
    Put16(d, fonts.empty() ? 1 : fonts[0].first);
    d.push_back(0);
    d.push_back(size);
    d.insert(d.end(), {0xFF, 0x80, 0x00, 0xFF});
    Bytes table;
    for (const auto& [id, name] : fonts) {
        Put16(table, id);
        table.push_back(static_cast<UInt8>(name.size()));
        table.insert(table.end(), name.begin(), name.end());
    }
    // The 10 extra bytes are the box's size, type and 16-bit entry count. An empty table therefore
    // still yields a valid 10-byte box.
    Put32(d, static_cast<UInt32>(table.size() + 10));
    Put32(d, FourCC("ftab"));
    Put16(d, static_cast<UInt32>(fonts.size()));
    d.insert(d.end(), table.begin(), table.end());
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    return d;
}

// A handler record with a description in use, as the sample reader finds it.
class Reader {
  public:
    // Everything else in g starts at zero from its member initializer; only the highlight's sample
    // number needs a value other than zero to mean that no sample is set.
    explicit Reader(const Bytes& description) {
        g.textDescription = HandleOf(description);
        g.focusEnabled = 0;
        g.hiliteSampleNumber = -1;
    }
    // The 3GPP description kept beside its converted text description.
    static Reader Timed(const Bytes& tx3g, VYStatus* status = nullptr) {
        // The constructor puts a handle in textDescription, so it is disposed of and nulled before
        // the conversion stores its own there. If the conversion fails and stores nothing, the
        // destructor then meets a null and not a stale handle.
        Reader r(Bytes{});
        DisposeHandle(r.g.textDescription);
        r.g.textDescription = nullptr;
        r.g.timedTextDescription = HandleOf(tx3g);
        const VYStatus err = ConvertTx3gDescription(r.g.timedTextDescription, 0, &r.g.textDescription);
        // A caller that passes no status pointer gets no sign of a failed conversion other than
        // what it checks itself, such as textDescription being null.
        if (status) *status = err;
        return r;
    }
    // Takes over the handles in g and zeroes the source, so that each handle is disposed of once.
    // The record and content are not carried over, so a reader may be moved only before its first
    // Read. Declaring this also rules out copies, which would share the handles.
    Reader(Reader&& o) noexcept : g(o.g) { o.g = TextMediaInstance{}; }
    // Releases what parsing left in the record as well as the handles and atom containers in g, so
    // a test can stop at a failed ASSERT without cleaning up.
    ~Reader() {
        ClearSampleData(&record);
        DisposeHandle(g.textDescription);
        DisposeHandle(g.timedTextDescription);
        DisposeHandle(g.karaokeData);
        DisposeHandle(g.blinkList);
        VYDisposeAtomContainer(g.trackActions);
        VYDisposeAtomContainer(g.frameActions);
    }
    // Parses one whole sample into the record and content. The sample's handle is gone on return,
    // so the accessors work from those two alone. The instance g persists between calls, which
    // lets a test check what one sample passes on to the next, such as the text encoding.
    VYStatus Read(const Bytes& sample, Rect* box = nullptr, SInt32* delay = nullptr) {
        Handle h = HandleOf(sample);
        const VYStatus err = ParseTextSample(&g, &record, h, static_cast<Size>(sample.size()), true, box, delay, &content);
        DisposeHandle(h);
        return err;
    }
    // The text handle holds UTF-16 units in the machine's own byte order, hence the plain cast and
    // the halved byte size.
    std::u16string Text() const {
        if (!content.text) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(*content.text), GetHandleSize(content.text) / 2);
    }
    // The style runs: (start, font, face, size, red).
    struct Run {
        SInt32 start;
        SInt16 font;
        UInt8 face;
        SInt16 size;
        UInt16 red;
        // Lets whole vectors of runs be compared, so a surplus run fails a test as surely as a
        // wrong one.
        bool operator==(const Run&) const = default;
    };
    // The styles begin with a big-endian 16-bit count, followed by 20-byte elements. Element i
    // starts at 2 + 20 * i, so the second is at 22.
    std::vector<Run> Runs() const {
        std::vector<Run> out;
        if (!content.styles) return out;
        const UInt8* p = reinterpret_cast<const UInt8*>(*content.styles);
        const SInt16 n = LoadBES16(p);
        for (SInt16 i = 0; i < n; ++i) {
            const UInt8* e = p + 2 + 20 * i;
            out.push_back({LoadBES32(e), LoadBES16(e + 8), e[10], LoadBES16(e + 12), LoadBE16(e + 14)});
        }
        return out;
    }
    TextMediaInstance g{};
    TextSampleData record{};
    TextSampleContent content;
};

// A separate UTF-8 decoder for the expected texts, so that the handler's own conversion is not
// checked against itself.
std::u16string U16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        UInt32 c = static_cast<UInt8>(utf8[i]);
        // The lead byte tells how many continuation bytes follow, and the shifted mask drops its
        // marker bits. For C3 A9, extra is 1 and the mask 0x1F, which leaves 3; then 3 << 6 | 0x29
        // gives 0xE9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3F >> extra;
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) c = c << 6 | (static_cast<UInt8>(utf8[i]) & 0x3F);
        if (c > 0xFFFF) {
            // Beyond the 16-bit range a character becomes a surrogate pair. U+1F600 less 0x10000
            // is 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Binary mode keeps the CRs, which the callers strip themselves. A file that can't be opened gives
// an empty string, so the failure shows up in the callers' checks on how many cues, titles or
// bytes they found.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes of ffprobe's -show_data dump.
Bytes DumpedBytes(const std::string& path) {
    Bytes out;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        // A data line has an 8-digit offset, a colon and a space, so the hex starts at column 10.
        // Lines of another shape are skipped.
        if (line.size() < 10 || line[8] != ':') continue;
        // Sixteen bytes in groups of two take 40 columns. Stopping there keeps the character
        // column from being read as hex.
        const std::string hex = line.substr(10, 40);
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
            if (hex[i] == ' ') continue;
            unsigned v = 0;
            if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) break;
            out.push_back(static_cast<UInt8>(v));
            // Together with the loop's own step this passes both digits of the byte just read.
            ++i;
        }
    }
    return out;
}

// Every sample of a movie's first track with that description format, with the description.
struct TrackSamples {
    Bytes description;
    std::vector<Bytes> samples;
};
TrackSamples ReadTrack(const std::string& file, OSType format) {
    TrackSamples out;
    Movie movie = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. A movie that doesn't open yields an empty result, which the callers check for.
    EXPECT_EQ(VYNewMovieFromPath(&movie, (kDir + file).c_str(), 0), kErrNone) << file;
    if (!movie) return out;
    // Track indexes start at 1.
    for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        Handle d = NewHandle(0);
        GetMediaSampleDescription(media, 1, d);
        // The size is checked first because the format code occupies bytes 4 to 7.
        if (GetHandleSize(d) >= 8 && LoadBE32(*d + 4) == format) {
            out.description = BytesOf(d);
            TimeValue time = 0;
            for (SInt32 n = 0; n < GetMediaSampleCount(media); ++n) {
                Handle data = NewHandle(0);
                SInt32 size = 0;
                TimeValue at = 0, duration = 0;
                // Asks for one sample at the given media time. A failure ends the loop with the
                // samples read so far, which would otherwise repeat the same time until the count
                // ran out.
                if (GetMediaSample(media, data, 0, &size, time, &at, &duration, nullptr, nullptr, 1, nullptr, nullptr) !=
                    kErrNone) {
                    DisposeHandle(data);
                    break;
                }
                // Copies the reported size, not the handle's.
                out.samples.emplace_back(*data, *data + size);
                DisposeHandle(data);
                // Samples are found by time, so the next request starts where this sample ends.
                // For a sample at 100 lasting 50, it is 150.
                time = at + duration;
            }
            DisposeHandle(d);
            // Only the first matching track is read; the description is disposed of on this path
            // and on the one that goes on to the next track.
            break;
        }
        DisposeHandle(d);
    }
    DisposeMovie(movie);
    return out;
}

// ffmpeg's text of each cue (its .srt or the text field of its .ass), with ffmpeg's line breaks as
// the handler's CR.
std::vector<std::string> SrtCues(const std::string& path) {
    // A small state machine: a number line, a times line, then text until an empty line closes the
    // cue. The lines of one cue are joined with CR, so "one" and "two" become "one\rtwo".
    std::vector<std::string> cues;
    std::istringstream in(ReadText(path));
    std::string line, cue;
    int state = 0;  // 0 number, 1 times, 2 text
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // ffmpeg ends its lines with CR LF
        if (state == 0) {
            state = 1;
        } else if (state == 1) {
            state = 2;
            cue.clear();
        } else if (line.empty()) {
            cues.push_back(cue);
            state = 0;
        } else {
            cue += (cue.empty() ? "" : "\r") + line;
        }
    }
    // The file may end without an empty line after the last cue; that cue is still pending here.
    if (state == 2) cues.push_back(cue);
    return cues;
}

// Initializes the library before each test. A failure is fatal, so the test body does not run on
// an uninitialized library.
class TextSamples : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};

TEST_F(TextSamples, TimedTextTextsAreFfmpegsCues) {
    const TrackSamples track = ReadTrack("timed_plain.mp4", kTimedTextDescriptionFormat);
    ASSERT_FALSE(track.samples.empty());
    VYStatus status = 0;
    Reader reader = Reader::Timed(track.description, &status);
    ASSERT_EQ(status, kErrNone);
    std::vector<std::u16string> texts;
    for (const Bytes& s : track.samples) {
        ASSERT_EQ(reader.Read(s), kErrNone);
        // Empty samples fill the time between cues in a timed text track. The .srt has no entry
        // for them, so they are left out before the counts are compared.
        if (!reader.Text().empty()) texts.push_back(reader.Text());
    }
    const std::vector<std::string> cues = SrtCues(kDir + "timed_plain.srt");
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(texts.size(), cues.size());
    for (size_t i = 0; i < cues.size(); ++i) EXPECT_TRUE(texts[i] == U16(cues[i])) << i << ": " << cues[i];
}

// The description as stored is ffprobe's extradata after its 16-byte header, and its conversion
// takes each field from there.
TEST_F(TextSamples, TimedTextDescriptionConvertsFromFfprobesBytes) {
    for (const char* file : {"timed_plain.mp4", "timed_styled.mp4"}) {
        const TrackSamples track = ReadTrack(file, kTimedTextDescriptionFormat);
        const Bytes extradata = DumpedBytes(kDir + file + ".extradata.txt");
        ASSERT_GT(extradata.size(), 40u) << file;
        ASSERT_EQ(Bytes(track.description.begin() + 16, track.description.end()), extradata) << file;
        Reader reader = Reader::Timed(track.description);
        ASSERT_NE(reader.g.textDescription, nullptr);
        const UInt8* t = reinterpret_cast<const UInt8*>(*reader.g.textDescription);
        const UInt8* x = extradata.data();  // offsets 16 below the description's
        EXPECT_EQ(LoadBE32(t), 60u);
        EXPECT_EQ(LoadBE32(t + 4), kTextDescriptionFormat);
        // Only the flags in this mask carry over to the text description; the others are dropped.
        EXPECT_EQ(LoadBE32(t + 16), LoadBE32(x) & 0x209E0);
        // The justification is a single signed byte here and 32 bits in the text description, so
        // 0xFF must arrive as -1 and not 255.
        EXPECT_EQ(LoadBES32(t + 20), static_cast<SInt8>(x[4]));
        // Multiplying by 0x101 repeats the byte in both halves of the 16-bit component: 0x20
        // becomes 0x2020 and 0xFF becomes 0xFFFF, so full intensity stays full.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadBE16(t + 24 + 2 * i), x[6 + i] * 0x101);
        // The box has the same 8-byte form in both layouts and is copied unchanged.
        EXPECT_EQ(Bytes(t + 30, t + 38), Bytes(x + 10, x + 18));
        // The 3GPP default style record starts at 18 here, with its face at 6, size at 7 and red
        // at 8 within the record.
        EXPECT_EQ(t[38 + kScrpSTFace], x[18 + 6]);
        EXPECT_EQ(LoadBE16(t + 38 + kScrpSTSize), x[18 + 7]);
        EXPECT_EQ(LoadBE16(t + 38 + kScrpSTColor), x[18 + 8] * 0x101);
        // The 3GPP record carries no line height, so the conversion must supply one. Its value
        // depends on the font, and the test asks only that it is positive.
        EXPECT_GT(LoadBES16(t + 38 + kScrpSTHeight), 0);
    }
}

// Returns void so that ASSERT can be used. The expected face and size of each character come from
// replaying the override tags, and are then compared with the style run that covers the character.
void CheckStylesAgainstAss(const TrackSamples& track) {
    ASSERT_FALSE(track.samples.empty());
    {
        Handle d = HandleOf(track.description);
        EXPECT_TRUE(IsTimedTextDescription(d));
        DisposeHandle(d);
    }
    Reader reader = Reader::Timed(track.description);
    std::istringstream ass(ReadText(kDir + "timed_styled.ass"));
    std::string line;
    std::vector<std::string> dialogue;
    while (std::getline(ass, line))
        if (line.rfind("Dialogue:", 0) == 0) {
            if (line.back() == '\r') line.pop_back();
            size_t at = 0;
            // Nine commas come before the text field, so the search stops after the ninth and
            // commas within the text are kept.
            for (int comma = 0; comma < 9; ++comma) at = line.find(',', at) + 1;
            dialogue.push_back(line.substr(at));
        }
    ASSERT_EQ(dialogue.size(), 3u);
    // The default size is the byte at 41: the style record starts at 34 and its size is 7 bytes
    // in.
    const int defaultSize = reader.g.timedTextDescription ? (*reader.g.timedTextDescription)[34 + 7] : 0;
    size_t cue = 0;
    for (const Bytes& s : track.samples) {
        ASSERT_EQ(reader.Read(s), kErrNone);
        if (reader.Text().empty()) continue;
        ASSERT_LT(cue, dialogue.size());
        // The expected text and, per character, face and size.
        std::u16string text;
        // Holds one entry for each character appended to the text, so that an index into one is
        // valid for the other. Tags add nothing to either.
        std::vector<std::pair<int, int>> expected;
        int face = 0, size = defaultSize;
        const std::string& d = dialogue[cue++];
        for (size_t i = 0; i < d.size();) {
            if (d[i] == '{') {
                const size_t end = d.find('}', i);
                // Splitting at the backslash turns "\b1\i1" into an empty piece, "b1" and "i1".
                // The empty piece matches no tag.
                std::istringstream tags(d.substr(i + 1, end - i - 1));
                std::string tag;
                while (std::getline(tags, tag, '\\')) {
                    if (tag == "b1") face |= 1;
                    if (tag == "i1") face |= 2;
                    if (tag == "u1") face |= 4;
                    // Face bits only accumulate in this reading of the tags; this reset is what
                    // clears them, and it restores the size too.
                    if (tag == "r") face = 0, size = defaultSize;
                    if (tag.rfind("fs", 0) == 0) size = std::stoi(tag.substr(2));
                }
                i = end + 1;
            } else if (d.compare(i, 2, "\\N") == 0) {
                // The two characters of \N stand for one line break, which the handler stores as
                // one CR, so they get a single entry.
                text += u'\r';
                expected.emplace_back(face, size);
                i += 2;
            } else {
                // Takes one byte at a time, so the cue texts in this file have to be ASCII.
                const std::u16string c = U16(d.substr(i, 1));
                text += c;
                expected.emplace_back(face, size);
                ++i;
            }
        }
        ASSERT_TRUE(reader.Text() == text) << d;
        const std::vector<Reader::Run> runs = reader.Runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].start, 0);
        for (size_t c = 0; c < expected.size(); ++c) {
            // Finds the last run that starts at or before the character. With runs at 0, 4 and 9,
            // character 5 belongs to the one at 4.
            size_t r = 0;
            while (r + 1 < runs.size() && runs[r + 1].start <= static_cast<SInt32>(c)) ++r;
            EXPECT_EQ(runs[r].face, expected[c].first) << d << " at " << c;
            EXPECT_EQ(runs[r].size, expected[c].second) << d << " at " << c;
            EXPECT_EQ(runs[r].red, 0xFFFF) << d << " at " << c;
        }
    }
    // Without this, a track with too few samples would pass, since the loop compares only the cues
    // it meets.
    EXPECT_EQ(cue, dialogue.size());
}

// ffmpeg's .ass of the styled track: each character's face and size in our style runs are those
// its override tags give ({\b1}, {\i1}, {\u1}, {\fsN}, {\r} back to the default). ffmpeg's .mov
// describes the same 3GPP samples as 'text' in the 3GPP layout (and reads them back to the same .ass):
// the handler takes that description as the 3GPP one it is.
TEST_F(TextSamples, TimedTextStylesAreFfmpegsOverrideTags) {
    for (const auto& [file, format] : {std::pair{"timed_styled.mp4", kTimedTextDescriptionFormat},
                                       std::pair{"timed_styled.mov", kTextDescriptionFormat}}) {
        // Both files go through the same checks, so the trace is what tells which one failed.
        SCOPED_TRACE(file);
        CheckStylesAgainstAss(ReadTrack(file, format));
    }
}


// Which descriptions hold the 3GPP layout: 'tx3g', and 'text' only with the 3GPP font table box in
// its place; classic descriptions, whatever their style, are never taken for it.
TEST_F(TextSamples, TimedTextLayoutIsRecognisedUnderText) {
    const Bytes tx3g = ReadTrack("timed_styled.mp4", kTimedTextDescriptionFormat).description;
    const Bytes movText = ReadTrack("timed_styled.mov", kTextDescriptionFormat).description;
    // The font table box starts at 46 and needs 10 bytes for its size, type and count. The edits
    // below rely on at least these 56.
    ASSERT_GE(movText.size(), 56u);
    Bytes overrun = movText;
    // The box claims one byte more than remains after offset 46. In a 66-byte description 20 bytes
    // remain, and the box would say 21.
    StoreBE32(overrun.data() + 46, static_cast<UInt32>(overrun.size() - 46 + 1));  // past the description
    Bytes shortBox = movText;
    // One less than the 10 bytes that a box with a count takes.
    StoreBE32(shortBox.data() + 46, 9);
    // Ends after the box's size and type, at 46 + 8, so the type still matches but there is no
    // count to read.
    Bytes cut(movText.begin(), movText.begin() + 54);
    // In a classic description offset 46 falls in the default style: the font is at 46, the face
    // at 48, the size at 50 and red at 52. A box size and type read there come from style values,
    // which is why the classic cases vary font, face position and size.
    const struct {
        const char* what;
        Bytes description;
        bool timed;
    } cases[] = {
        {"'tx3g'", tx3g, true},
        {"ffmpeg's 'text' in the 3GPP layout", movText, true},
        {"classic, sans serif 12", TextDescription(), false},
        {"classic, monospace 36 bold", TextDescription(0x2000, 1, kVYMonospaceFont, 36, "Courier"), false},
        {"classic without a font name", TextDescription(0, 0, kVYSansSerifFont, 12, ""), false},
        {"a font table box past the description", overrun, false},
        {"a font table box too short for its count", shortBox, false},
        {"cut before the font table's count", cut, false},
    };
    for (const auto& c : cases) {
        Handle d = HandleOf(c.description);
        EXPECT_EQ(IsTimedTextDescription(d), c.timed) << c.what;
        DisposeHandle(d);
    }
}

// Chapter titles: 'text' samples with 'encd' Unicode and UTF-8 text, as ffprobe lists them.
TEST_F(TextSamples, ChapterTextsAreFfprobesTitles) {
    const TrackSamples track = ReadTrack("chapters.mov", kTextDescriptionFormat);
    ASSERT_EQ(track.samples.size(), 3u);
    std::vector<std::string> titles;
    std::istringstream in(ReadText(kDir + "chapters.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("tag:title=");
        // The 10 skips "tag:title=" itself, and the rest is the title.
        if (at != std::string::npos) titles.push_back(line.substr(at + 10));
    }
    ASSERT_EQ(titles.size(), 3u);
    Reader reader(track.description);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(reader.Read(track.samples[i]), kErrNone);
        // The encoding comes from the sample's 'encd' atom and is kept in the instance, not in the
        // sample's record.
        EXPECT_EQ(reader.g.textEncoding, kTextEncodingUnicode);
        EXPECT_TRUE(reader.Text() == U16(titles[i])) << titles[i];
    }
}

TEST_F(TextSamples, AtomsAndTheirDefaults) {
    Bytes one, hl, drpo, box, dlay, krok;
    PutAtom(one, "styl", [] { Bytes b; Put16(b, 1); const Bytes e = Element(0, kVYMonospaceFont, 1, 20); b.insert(b.end(), e.begin(), e.end()); return b; }());
    {
        Bytes p;
        // Classic 'hlit' offsets are 32 bits wide; the 3GPP form used in TimedTextAtoms has 16-bit
        // ones.
        Put32(p, 5);
        Put32(p, 5);
        PutAtom(hl, "hlit", p);
    }
    PutAtom(drpo, "drpo", {0x01, 0x2C, 0x00, 0x02});
    PutAtom(box, "tbox", {0, 10, 0, 20, 0, 40, 0, 120});
    PutAtom(dlay, "dlay", {0, 0, 0x02, 0x58});

    // 2 + length exactly: no atoms, the description's default style.
    Reader plain(TextDescription(0, 0, kVYSansSerifFont, 24));
    ASSERT_EQ(plain.Read(Sample("abc")), kErrNone);
    EXPECT_TRUE(plain.Text() == u"abc");
    EXPECT_EQ(plain.Runs(), (std::vector<Reader::Run>{{0, kVYSansSerifFont, 0, 24, 0}}));
    // A start of -1 means that the sample has no highlight.
    EXPECT_EQ(plain.record.hiliteStart, -1);
    EXPECT_EQ(plain.record.dropShadowOffset.v, 2);  // 24 / 10
    EXPECT_EQ(plain.record.dropShadowTransparency, 127);
    EXPECT_EQ(plain.record.characterCount, 3u);

    // One 'styl' element and no 'ftab': that element's font.
    ASSERT_EQ(plain.Read(Sample("abc", one)), kErrNone);
    EXPECT_EQ(plain.Runs(), (std::vector<Reader::Run>{{0, kVYMonospaceFont, 1, 20, 0}}));
    // 'hlit' 5, 5 is no highlight.
    ASSERT_EQ(plain.Read(Sample("abcdefgh", hl)), kErrNone);
    EXPECT_EQ(plain.record.hiliteStart, -1);
    EXPECT_EQ(plain.record.hiliteEnd, -1);
    // 'drpo' (300, 2): both back to the default of the font size.
    ASSERT_EQ(plain.Read(Sample("abc", drpo)), kErrNone);
    EXPECT_EQ(plain.record.dropShadowOffset.v, 2);
    EXPECT_EQ(plain.record.dropShadowOffset.h, 2);
    Rect r{};
    SInt32 delay = 0;
    Bytes both = box;
    both.insert(both.end(), dlay.begin(), dlay.end());
    ASSERT_EQ(plain.Read(Sample("abc", both), &r, &delay), kErrNone);
    // The atom's box is top 10, left 20, bottom 40, right 120. It comes back moved to the origin,
    // so the bottom is the height 40 - 10 and the right is the width 120 - 20.
    EXPECT_EQ(r.bottom, 30);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(delay, 600);

    // A tenth of 8 is 0 in integer division; the offset is raised to 1 so that the shadow stays
    // visible.
    Reader small(TextDescription(0, 0, kVYSansSerifFont, 8));
    ASSERT_EQ(small.Read(Sample("x")), kErrNone);
    EXPECT_EQ(small.record.dropShadowOffset.v, 1);
}

TEST_F(TextSamples, LineEndingsByJustification) {
    struct Case {
        SInt32 justification;
        std::u16string text;
    };
    // CR LF becomes a CR and a space, not a single CR, so the text keeps its length and the
    // offsets in styles and highlights stay right. The space goes before the break for
    // justifications 0 and 1, and after it for -1.
    for (const Case& c : {Case{0, u"A \rB"}, Case{1, u"A \rB"}, Case{-1, u"A\r B"}}) {
        Reader reader(TextDescription(0, c.justification));
        ASSERT_EQ(reader.Read(Sample("A\r\nB")), kErrNone);
        EXPECT_TRUE(reader.Text() == c.text) << c.justification;
    }
    Reader reader(TextDescription());
    // A lone LF becomes CR and a tab becomes a space. Two CRs in a row remain two breaks, as only
    // CR LF counts as a pair.
    ASSERT_EQ(reader.Read(Sample("a\nb\tc\r\rd")), kErrNone);
    EXPECT_TRUE(reader.Text() == u"a\rb c\r\rd");
    std::u16string t = u"x\u2028y\u0085z\u2029";
    // Works in place on a count of UTF-16 units. The Unicode line and paragraph separators and the
    // next-line control each become one CR, again without changing the length.
    NormalizeLineEndings(reinterpret_cast<UInt16*>(t.data()), t.size(), 0);
    EXPECT_TRUE(t == u"x\ry\rz\r");
}

TEST_F(TextSamples, FontTableNamesTheStyleFonts) {
    Bytes atoms, styl, ftab;
    // Three elements with font IDs 5, 7 and 1. The table below names only 5 and 7, so each run
    // tests a different outcome.
    Put16(styl, 3);
    for (const Bytes& e : {Element(0, 5, 0, 12), Element(2, 7, 0, 12), Element(4, 1, 0, 12)})
        styl.insert(styl.end(), e.begin(), e.end());
    PutAtom(atoms, "styl", styl);
    // In this classic sample atom the entries follow each other with no count in front: an ID, a
    // length byte and the name.
    Put16(ftab, 5);
    ftab.push_back(12);
    const Bytes serif = Str("DejaVu Serif");
    ftab.insert(ftab.end(), serif.begin(), serif.end());
    Put16(ftab, 7);
    ftab.push_back(4);
    const Bytes nope = Str("Nope");
    ftab.insert(ftab.end(), nope.begin(), nope.end());
    PutAtom(atoms, "ftab", ftab);
    Reader reader(TextDescription());
    ASSERT_EQ(reader.Read(Sample("abcdef", atoms)), kErrNone);
    const std::vector<Reader::Run> runs = reader.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].font, kVYSerifFont);
    EXPECT_EQ(runs[1].font, kVYApplFont);  // not installed: the script's application font
    // ID 1 has no table entry, so the element's own font number is kept.
    EXPECT_EQ(runs[2].font, 1);
}

TEST_F(TextSamples, TimedTextFontNamesAndTables) {
    struct Case {
        const char* name;
        SInt16 font;
    };
    // A name may be a comma-separated list, tried from left to right. Leading blanks and empty
    // entries are passed over, generic names match whatever their case, and the application font
    // is the last resort.
    const Case cases[] = {
        {"  DejaVu Sans Mono,Serif", kVYMonospaceFont},
        {"\t, Missing Family, serif", kVYSerifFont},
        {"Sans-Serif", kVYSansSerifFont},
        {"Monospace", kVYMonospaceFont},
        {"DejaVuSerif", kVYSerifFont},  // a PostScript name
        {"Nothing", kVYApplFont},
    };
    for (const Case& c : cases) {
        Handle d = HandleOf(Tx3gDescription({{1, Str(c.name)}}));
        // A 3GPP style record: characters 0 to 5, font ID 1, face 1, size 16 and an RGBA colour.
        // The ID has to match the table entry made just above for the name to be used.
        UInt8 rec[12] = {0, 0, 0, 5, 0, 1, 0x01, 16, 0x10, 0x20, 0x30, 0xFF};
        UInt8 e[20] = {};
        ASSERT_EQ(ConvertTx3gStyleToScrpSTElement(d, rec, e, 0), kErrNone) << c.name;
        EXPECT_EQ(LoadBES16(e + kScrpSTFont), c.font) << c.name;
        EXPECT_EQ(e[kScrpSTFace], 1);
        EXPECT_EQ(LoadBE16(e + kScrpSTSize), 16);
        // This is green, 2 bytes into the colour: 0x20 widened to 16 bits.
        EXPECT_EQ(LoadBE16(e + kScrpSTColor + 2), 0x2020);
        DisposeHandle(d);
    }
    // A UTF-16 table is rewritten entry by entry; a name of 2 bytes stays.
    const Bytes be = {0xFE, 0xFF, 0, 'A', 0, 'b'};
    const Bytes le = {0xFF, 0xFE, 'C', 0, 'd', 0};
    Handle d = HandleOf(Tx3gDescription({{1, {'x', 'y'}}, {2, be}, {3, le}}));
    const Size before = GetHandleSize(d);
    ASSERT_EQ(ConformFontTable(d), kErrNone);
    // Built by the same helper, so the comparison also covers the box size and the description
    // size, both of which have to shrink with the names.
    const Bytes expected = Tx3gDescription({{1, {'x', 'y'}}, {2, Str("Ab")}, {3, Str("Cd")}});
    EXPECT_EQ(BytesOf(d), expected);
    EXPECT_LT(GetHandleSize(d), before);
    DisposeHandle(d);
    // Cuts the description just where the font table box would begin. Both the table rewrite and
    // the conversion then report -1.
    Bytes noTable = Tx3gDescription({});
    noTable.resize(46);
    d = HandleOf(noTable);
    EXPECT_EQ(ConformFontTable(d), -1);
    Handle converted = nullptr;
    EXPECT_EQ(ConvertTx3gDescription(d, 0, &converted), -1);
    DisposeHandle(d);
}

TEST_F(TextSamples, TimedTextAtoms) {
    VYStatus status = 0;
    Reader reader = Reader::Timed(Tx3gDescription({{1, Str("Serif")}}), &status);
    ASSERT_EQ(status, kErrNone);
    const UInt8* t = reinterpret_cast<const UInt8*>(*reader.g.textDescription);
    EXPECT_EQ(LoadBE32(t + 16), 0x20u);  // the drop shadow and keyed bits do not carry over
    EXPECT_EQ(LoadBES32(t + 20), 1);
    EXPECT_EQ(LoadBE16(t + 24), 0x1010);

    Bytes atoms;
    {
        // Each record is 12 bytes: start, end, font ID, face, size and RGBA. The end is exclusive,
        // and text that no record covers takes the default style, so two records over ten
        // characters must give five runs.
        Bytes s;  // records for [2, 4) and [6, 8): gaps before, between and after
        Put16(s, 2);
        for (UInt16 start : {2, 6}) {
            Put16(s, start);
            Put16(s, start + 2);
            Put16(s, 1);
            s.push_back(0x02);
            s.push_back(30);
            s.insert(s.end(), {0xFF, 0, 0, 0xFF});
        }
        PutAtom(atoms, "styl", s);
    }
    PutAtom(atoms, "hlit", {0, 1, 0, 3});
    PutAtom(atoms, "hclr", {0x12, 0x34, 0x56, 0x78});
    // The start time 100, a count of 1, then one entry: end time 50 and characters 0 to 200. The
    // range exceeds the ten characters on purpose.
    PutAtom(atoms, "krok", {0, 0, 0, 100, 0, 1, 0, 0, 0, 50, 0, 0, 0, 200});
    PutAtom(atoms, "blnk", {0, 1, 0, 7});
    PutAtom(atoms, "twrp", {1});
    {
        Bytes h;
        // A 3GPP link gives its character range first, then the URL and the alternate text, each
        // with a length byte.
        Put16(h, 0);
        Put16(h, 4);
        const std::string url = "http://example.com/", alt = "Example";
        h.push_back(static_cast<UInt8>(url.size()));
        h.insert(h.end(), url.begin(), url.end());
        h.push_back(static_cast<UInt8>(alt.size()));
        h.insert(h.end(), alt.begin(), alt.end());
        PutAtom(atoms, "href", h);
    }
    ASSERT_EQ(reader.Read(Sample("abcdefghij", atoms)), kErrNone);
    const std::vector<Reader::Run> runs = reader.Runs();
    ASSERT_EQ(runs.size(), 5u);
    // The runs at 2 and 6 are the records; those at 0, 4 and 8 are the gaps filled with the
    // default style.
    const std::vector<SInt32> starts = {runs[0].start, runs[1].start, runs[2].start, runs[3].start, runs[4].start};
    EXPECT_EQ(starts, (std::vector<SInt32>{0, 2, 4, 6, 8}));
    EXPECT_EQ(runs[1].face, 2);
    EXPECT_EQ(runs[1].size, 30);
    EXPECT_EQ(runs[0].size, 18);
    EXPECT_EQ(runs[1].red, 0xFFFF);
    EXPECT_EQ(reader.record.hiliteStart, 1);
    EXPECT_EQ(reader.record.hiliteEnd, 3);
    // The colour's components are widened as in the description, so 0x34 becomes 0x3434.
    EXPECT_EQ(reader.record.hiliteColor.green, 0x3434);
    EXPECT_TRUE(reader.record.hasHiliteColor);
    EXPECT_TRUE(reader.record.wraps);
    // From the description's vertical justification byte 0xFF, read as signed.
    EXPECT_EQ(reader.record.verticalJustification, -1);
    EXPECT_EQ(reader.g.karaokeStart, 100);
    ASSERT_NE(reader.g.karaokeData, nullptr);
    EXPECT_EQ(BytesOf(reader.g.karaokeData), (Bytes{0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 10}));  // end clamped to 10
    EXPECT_TRUE(reader.g.karaokeTextColorHilite);
    // The blink range [1, 7) in pieces at the runs' starts 2, 4 and 6.
    const Bytes blink = BytesOf(reader.g.blinkList);
    // Four pieces of 10 bytes: start, end and a 16-bit red, green and blue. The range is split
    // where the style changes because each piece carries one colour.
    ASSERT_EQ(blink.size(), 40u);
    for (size_t i = 0; i < 4; ++i) {
        static const UInt16 kFrom[] = {1, 2, 4, 6}, kTo[] = {2, 4, 6, 7};
        EXPECT_EQ(LoadBE16(blink.data() + 10 * i), kFrom[i]);
        EXPECT_EQ(LoadBE16(blink.data() + 10 * i + 2), kTo[i]);
    }
    EXPECT_EQ(LoadBE16(blink.data() + 14), 0xFFFF);  // [2, 4): the red run
    // The link: an item [0, 4) whose click goes to the URL and shows the alternate text.
    VYAtomContainer c = reader.record.wiredText;
    ASSERT_NE(c, nullptr);
    const VYAtom wtxt = VYFindChildByID(c, kParentAtomIsContainer, FourCC("wtxt"), 1, nullptr);
    const VYAtom item = VYFindChildByIndex(c, wtxt, FourCC("htxt"), 1, nullptr);
    ASSERT_NE(item, 0);
    const VYAtom event = VYFindChildByID(c, item, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), nullptr);
    // The click event holds two actions in order: ID 1 goes to the URL and ID 2 shows the
    // alternate text.
    for (VYAtomID id : {1, 2}) {
        const VYAtom action = VYFindChildByID(c, event, FourCC("actn"), id, nullptr);
        ASSERT_NE(action, 0) << id;
        UInt8 which[4] = {};
        VYCopyAtomDataToPtr(c, VYFindChildByID(c, action, FourCC("whic"), 1, nullptr), false, 4, which, nullptr);
        EXPECT_EQ(LoadBE32(which), id == 1 ? 0x1802u : 0x1809u);
        // Zeroed beforehand, so these short strings are terminated whatever the atom itself
        // stores.
        char parm[32] = {};
        VYCopyAtomDataToPtr(c, VYFindChildByID(c, action, FourCC("parm"), 1, nullptr), true, 32, parm, nullptr);
        EXPECT_STREQ(parm, id == 1 ? "http://example.com/" : "Example");
    }
}

TEST_F(TextSamples, PlainAndUnicodeTexts) {
    Bytes teXt = TextDescription(0, 0, kVYSerifFont, 14);
    // Only the format code differs from a 'text' description; the default style is read from the
    // same place.
    StoreBE32(teXt.data() + 4, kPlainTextDescriptionFormat);
    Reader plain(teXt);
    // A plain text sample has no length word, so an empty one is valid. The same empty sample
    // under 'text' gives -2034 in HostileSamplesGiveAStatus. One run with the default style
    // remains even without characters.
    ASSERT_EQ(plain.Read({}), kErrNone);
    EXPECT_TRUE(plain.Text().empty());
    EXPECT_EQ(plain.Runs(), (std::vector<Reader::Run>{{0, kVYSerifFont, 0, 14, 0}}));
    ASSERT_EQ(plain.Read(Str("whole\nsample")), kErrNone);
    EXPECT_TRUE(plain.Text() == u"whole\rsample");

    Bytes encd;
    PutAtom(encd, "encd", {0, 0, 1, 0});
    Reader unicode(TextDescription());
    // The length is given explicitly because the string contains zero bytes, which would end it
    // early. The leading byte order mark selects UTF-16 and doesn't appear in the text.
    const std::string utf16 = std::string("\xFE\xFF\0h\x00\xE9", 6);
    ASSERT_EQ(unicode.Read(Sample(utf16, encd)), kErrNone);
    EXPECT_TRUE(unicode.Text() == u"h\u00e9");
    // The encoding holds for the next sample too.
    ASSERT_EQ(unicode.Read(Sample("caf\xC3\xA9")), kErrNone);
    EXPECT_TRUE(unicode.Text() == u"caf\u00e9");
    // A description in another format is not read.
    Bytes other = TextDescription();
    StoreBE32(other.data() + 4, FourCC("abcd"));
    Reader none(other);
    // As a 'text' sample these two bytes would be a length of 32767 with nothing behind it.
    // Success with an empty text shows that they were not interpreted.
    EXPECT_EQ(none.Read(Str("\x7F\xFF")), kErrNone);
    EXPECT_TRUE(none.Text().empty());
}

TEST_F(TextSamples, LanguageOfCJKFontNames) {
    struct Case {
        const char* name;
        SInt16 language;
    };
    for (const Case& c : {Case{"IPAMincho", 11}, Case{"AR PL UKai TW", 19}, Case{"UnDotum", 23},
                          Case{"Noto Sans CJK SC", 33}, Case{"IPA", 11}, Case{"Helvetica", 0}}) {
        Str255 name{};
        // Str255 is a Pascal string: the length is in byte 0 and the characters start at 1.
        name[0] = static_cast<UInt8>(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        EXPECT_EQ(LanguageOfCJKFontName(name), c.language) << c.name;
    }
}

// Lengths, counts and inner sizes from a hostile file: a status, never a read past the sample.
TEST_F(TextSamples, HostileSamplesGiveAStatus) {
    // Wraps one payload in a well-formed atom behind a valid text, so the only thing wrong with
    // the sample is inside that atom.
    auto with = [](const char* type, const Bytes& payload, const std::string& text = "abcd") {
        Bytes atoms;
        PutAtom(atoms, type, payload);
        return Sample(text, atoms);
    };
    // A valid text followed by an atom header that claims far more bytes than the sample has.
    Bytes bigSize = Sample("ab");
    Put32(bigSize, 0x7FFFFFF0);
    Put32(bigSize, FourCC("styl"));
    struct Case {
        const char* what;
        Bytes sample;
        VYStatus status;
        bool timed = false;
    };
    // Three outcomes are expected. A bad text length fails with -2034. A 'styl' or 'krok' whose
    // count doesn't fit its atom fails with kErrBadSampleDescription. The other malformed atoms do
    // not fail the read, which still returns kErrNone.
    const std::vector<Case> cases = {
        {"empty sample", {}, -2034},
        {"one byte", {0}, -2034},
        {"negative length", {0xFF, 0xFE, 'a'}, -2034},
        {"length past the end", {0, 9, 'a', 'b'}, -2034},
        {"atom size past the sample", bigSize, kErrNone},
        {"atom size 0", Sample("ab", {0, 0, 0, 0, 's', 't', 'y', 'l'}), kErrNone},
        {"'styl' count past its atom", with("styl", {0x7F, 0xFF}), kErrBadSampleDescription},
        {"'styl' negative count", with("styl", {0x80, 0x00}), kErrBadSampleDescription},
        {"'styl' no count", with("styl", {}), kErrBadSampleDescription},
        {"'krok' count past its atom", with("krok", {0x10, 0, 0, 0}), kErrBadSampleDescription},
        {"'krok' short header", with("krok", {0}), kErrBadSampleDescription},
        {"'krok' zero count", with("krok", {0, 0, 0, 0}), kErrNone},
        {"'ftab' name past its atom", with("ftab", {0, 5, 200, 'a'}), kErrNone},
        {"'altf' name past its atom", with("altf", {90, 'a'}), kErrNone},
        {"'wtxt' not a container", with("wtxt", {0, 0, 0, 0xFF, 1, 2}), kErrNone},
        {"'evnt' not a container", with("evnt", {0xFF}), kErrNone},
        {"'imag' inner size past the atom", with("imag", {0, 0, 1, 0, 'i', 'd', 's', 'c'}), kErrNone},
        {"'imag' description size past its atom", with("imag", {0, 0, 0, 12, 'i', 'd', 's', 'c', 0, 0, 1, 0}),
         kErrNone},
        {"'metr' line count past 'Ldat'", with("metr", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 10, 'L', 'd', 'a', 't', 0x7F, 0xFF}),
         kErrNone},
        {"'hlit' past the text", with("hlit", {0, 0, 0, 2, 0, 0, 0x7F, 0xFF}), kErrNone},
        {"short 'hlit'", with("hlit", {0, 0}), kErrNone},
        {"3GPP 'href' URL past its atom", with("href", {0, 0, 0, 2, 50, 'h'}), kErrNone, true},
        {"3GPP 'href' text past its atom", with("href", {0, 0, 0, 2, 1, 'h', 60}), kErrNone, true},
        {"3GPP 'styl' count past its atom", with("styl", {0, 9, 0, 0}), kErrBadSampleDescription, true},
        {"3GPP 'krok' count past its atom", with("krok", {0, 0, 0, 0, 0, 9}), kErrBadSampleDescription, true},
        {"3GPP 'blnk' past the text", with("blnk", {0, 1, 0xFF, 0xFF}), kErrNone, true},
        {"3GPP 'styl' past the text",
         with("styl", {0, 1, 0xFF, 0x00, 0xFF, 0xF0, 0, 1, 0, 12, 0, 0, 0, 0}), kErrNone, true},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so that nothing kept in the instance by one sample can
        // affect the next.
        Reader reader = c.timed ? Reader::Timed(Tx3gDescription({{1, Str("Serif")}})) : Reader(TextDescription());
        EXPECT_EQ(reader.Read(c.sample), c.status) << c.what;
        // Checked after failed reads too: whatever runs exist must start within the text. A start
        // equal to the character count is allowed, as a run may begin at the very end.
        for (const Reader::Run& run : reader.Runs()) {
            EXPECT_GE(run.start, 0) << c.what;
            EXPECT_LE(run.start, static_cast<SInt32>(reader.record.characterCount)) << c.what;
        }
        // A negative start means no highlight, so the end is checked only when there is one. For
        // the 'hlit' of 2 to 32767 on four characters, an accepted highlight may end at 4 at most.
        if (reader.record.hiliteStart >= 0) {
            EXPECT_LE(reader.record.hiliteEnd, static_cast<SInt32>(reader.record.characterCount)) << c.what;
        }
    }
}

}  // namespace
