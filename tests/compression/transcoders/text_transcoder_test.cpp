// The text transcoders ('txtc'): ffmpeg's 3GPP timed text (from an .ass script) through text and back
// gives ffmpeg's samples again, with the texts and styles ffmpeg decodes them to; text samples built
// from their layouts to 3GPP and back; the edge cases as tables; hostile samples and descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/transcoders/transcoders.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "tests/support/text_sample_bytes.h"

namespace {

using namespace vistrel::test::textbytes;

// The macro is a compile-time path; the trailing slash lets a file name be appended to it
// directly.
const std::string kDir = std::string(VISTREL_TEST_DATA) + "/text_export/";

// Copies the whole block behind the handle, so the result outlives it. The handle is dereferenced
// at once and must not be null: Begin tests it first. It also serves for an atom container, whose
// flat bytes are what goes inside an 'htxt' atom.
Bytes BytesOf(Handle h) {
    return Bytes(*h, *h + GetHandleSize(h));
}

// Owns one open transcoder instance for one direction. A constructor cannot use ASSERT, so a
// component that is not found or does not open is reported by EXPECT and ci stays null, while the
// test runs on.
struct TextTranscoder {
    ComponentInstance ci = nullptr;
    TextTranscoder(OSType from, OSType to) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        // The format read goes in the subtype field and the format written in the manufacturer
        // field, so swapping from and to finds the transcoder of the other direction. Flags and
        // mask are zero and do not narrow the search.
        ComponentDescription looking{kTextTranscoderComponentType, from, to, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        EXPECT_NE(c, nullptr);
        if (c) {
            EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
        }
    }
    ~TextTranscoder() {
        if (ci) CloseComponent(ci);
    }
    // BeginSequence: the status, and the description made.
    VYStatus Begin(const Bytes& description, const Bytes& first, Bytes* out) {
        // The sample goes in as a local copy, because the call takes a pointer to changeable bytes
        // and the caller's are const. An empty sample is passed as an explicit null with size 0,
        // since data() of an empty vector need not be null.
        Handle src = HandleOf(description);
        ImageDescriptionHandle dst = nullptr;
        Bytes sample = first;
        const VYStatus err = ImageTranscoderBeginSequence(
            ci, src, &dst, sample.empty() ? nullptr : sample.data(), static_cast<int32_t>(sample.size()));
        // On a failure that makes no description, *out keeps what it held before, so callers look
        // at the status first.
        if (dst) *out = BytesOf(dst);
        DisposeHandle(dst);
        DisposeHandle(src);
        return err;
    }
    VYStatus Convert(const Bytes& in, Bytes* out) {
        Bytes sample = in;
        void* data = nullptr;
        int32_t size = 0;
        const VYStatus err = ImageTranscoderConvert(ci, sample.empty() ? nullptr : sample.data(),
                                                    static_cast<int32_t>(sample.size()), &data, &size);
        // Clearing first means a conversion that gives no data leaves *out empty, not holding the
        // last case's bytes. The output belongs to the transcoder, so it is copied before
        // ImageTranscoderDisposeData gives it back.
        out->clear();
        if (data) out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        ImageTranscoderDisposeData(ci, data);
        return err;
    }
};

// ---- Text descriptions, samples and 3GPP descriptions from their layouts ----

Bytes StyleElement(UInt32 start, UInt16 font, UInt8 face, UInt16 size, UInt16 r = 0, UInt16 g = 0,
                   UInt16 b = 0) {
    // One 20-byte element of a text 'styl' atom: 4 bytes of start, 2 each of height, ascent and
    // font, a face byte with a filler byte after it, 2 of size and 6 of colour. It holds no end: a
    // run lasts until the next element's start. Height and ascent stay zero because the tests of
    // this direction do not depend on them.
    Bytes e;
    Put32(e, start);
    Put16(e, 0);  // line height
    Put16(e, 0);  // ascent
    Put16(e, font);
    e.push_back(face);
    e.push_back(0);
    Put16(e, size);
    Put16(e, r);
    Put16(e, g);
    Put16(e, b);
    return e;
}

// The defaults make a plain description: no flags, justification 0, font number 0 at 12 points.
// The extensions are appended as raw bytes after the font name, so they must already be whole
// atoms.
struct TextDescOptions {
    UInt32 flags = 0;
    SInt32 justification = 0;
    Bytes defaultStyle = StyleElement(0, 0, 0, 12);
    std::string fontName = "DejaVu Sans";
    Bytes extensions;
};

Bytes TextDescription(const TextDescOptions& o) {
    Bytes d;
    // A placeholder for the size, which is known only once the font name and the extensions are
    // in; the last step overwrites it.
    Put32(d, 0);
    Put32(d, kTextDescriptionFormat);
    // Pads the six reserved bytes between the format, which ends at 8, and the data reference
    // index at 14.
    d.resize(14, 0);
    Put16(d, 1);  // data reference index
    Put32(d, o.flags);
    Put32(d, static_cast<UInt32>(o.justification));
    Put16(d, 0xFFFF);  // background white
    Put16(d, 0x8000);
    Put16(d, 0x0000);
    // The order is top, left, bottom, right: a box 60 high and 200 wide.
    for (UInt16 v : {0, 0, 60, 200})
        Put16(d, v);  // default box
    d.insert(d.end(), o.defaultStyle.begin(), o.defaultStyle.end());
    // A length byte and then the characters, with no terminator, so a name can have at most 255.
    // The hostile test overwrites this byte to claim more than is there.
    d.push_back(static_cast<UInt8>(o.fontName.size()));
    d.insert(d.end(), o.fontName.begin(), o.fontName.end());
    d.insert(d.end(), o.extensions.begin(), o.extensions.end());
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    return d;
}

// Takes the left side by value and appends to it, so atoms and words can be chained in one
// expression, as in Word32(1) + Word32(3) for a highlight range.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Atom(OSType type, const Bytes& payload) {
    Bytes b;
    PutAtom(b, type, payload);
    return b;
}
Bytes Word32(UInt32 v) {
    Bytes b;
    Put32(b, v);
    return b;
}
// The count is taken from the list and so agrees with the elements that follow. A 'styl' with a
// false count has to be built by hand, as the hostile test does.
Bytes Styl(const std::vector<Bytes>& elements) {
    Bytes p;
    Put16(p, static_cast<UInt32>(elements.size()));
    for (const Bytes& e : elements)
        p.insert(p.end(), e.begin(), e.end());
    return Atom(FourCC("styl"), p);
}

// Builds a Pascal string, the length in byte 0 and the characters after it, so the name must fit
// in 255 bytes. The result is 0 when no such font is known, which is why the tests insist on a
// number other than 0 before they use it.
SInt16 FontNumber(const char* name) {
    Str255 p{};
    p[0] = static_cast<UInt8>(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    SInt16 n = 0;
    GetFNum(p, &n);
    return n;
}

// The boxes of a 3GPP or text sample after its text.
std::vector<std::pair<OSType, Bytes>> Boxes(const Bytes& sample) {
    std::vector<std::pair<OSType, Bytes>> out;
    if (sample.size() < 2) return out;
    // The boxes start straight after the text, with no padding to an even offset: a one-byte text
    // puts the first box at 3.
    size_t pos = 2 + LoadBE16(sample.data());
    while (pos + 8 <= sample.size()) {
        const UInt32 size = LoadBE32(sample.data() + pos);
        // A size under 8 cannot cover its own header, and a size of 0 would keep the loop in place
        // for good. The loop condition ensures that pos is within the sample, so the subtraction
        // cannot wrap. The boxes before a broken one are still returned.
        if (size < 8 || size > sample.size() - pos) break;
        out.emplace_back(LoadBE32(sample.data() + pos + 4),
                         Bytes(sample.begin() + pos + 8, sample.begin() + pos + size));
        pos += size;
    }
    return out;
}
// Returns the first box of the type, as a pointer into the caller's vector. The vector must stay
// alive while the pointer is used, so callers keep it in a local or finish with it within one
// expression.
const Bytes* Box(const std::vector<std::pair<OSType, Bytes>>& boxes, OSType type) {
    for (const auto& b : boxes)
        if (b.first == type) return &b.second;
    return nullptr;
}
// Relies on the length word, so the sample must hold at least two bytes and the whole text. It is
// meant for ffmpeg's samples and for converted output, not for the hostile ones.
std::string TextOf(const Bytes& sample) {
    return std::string(sample.begin() + 2, sample.begin() + 2 + LoadBE16(sample.data()));
}

// ---- ffmpeg's 3GPP timed text ----

struct Track {
    Bytes description;
    std::vector<Bytes> samples;
};
// Collects the samples of the tracks whose first description is 3GPP timed text. When the movie
// does not open the result is empty, and the caller's check of the sample count then ends the
// test.
Track ReadTimedText(const std::string& file) {
    Track out;
    Movie movie = nullptr;
    EXPECT_EQ(VYNewMovieFromPath(&movie, (kDir + file).c_str(), 0), kErrNone) << file;
    if (!movie) return out;
    for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        Handle d = NewHandle(0);
        GetMediaSampleDescription(media, 1, d);
        // The handle starts empty and may still be so if no description was delivered, so its size
        // is tested before the format at offset 4 is read.
        if (GetHandleSize(d) >= 8 && LoadBE32(*d + 4) == kTimedTextDescriptionFormat) {
            out.description = BytesOf(d);
            TimeValue time = 0;
            for (SInt32 n = 0; n < GetMediaSampleCount(media); ++n) {
                Handle data = NewHandle(0);
                SInt32 size = 0;
                TimeValue at = 0, duration = 0;
                const VYStatus err = GetMediaSample(media, data, 0, &size, time, &at, &duration, nullptr,
                                                    nullptr, 1, nullptr, nullptr);
                if (err == kErrNone) out.samples.emplace_back(*data, *data + size);
                DisposeHandle(data);
                // The next time to ask for is worked out from where this sample began and how long
                // it lasts. After an error neither can be relied on, so the walk of this track
                // stops; the caller notices the missing samples by their count.
                if (err != kErrNone) break;
                time = at + duration;
            }
        }
        DisposeHandle(d);
    }
    DisposeMovie(movie);
    return out;
}

// The events of ffmpeg's .ass decoding: their texts with the override tags removed, and the tags.
struct AssEvent {
    std::string text, tags;
};
std::vector<AssEvent> AssEvents(const std::string& path) {
    std::ifstream in(path);
    std::vector<AssEvent> events;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // ffmpeg ends its lines with CR LF
        if (line.rfind("Dialogue:", 0) != 0) continue;
        size_t pos = 0;
        // The text is the tenth and last field of a Dialogue line and may itself hold commas, so
        // exactly nine are skipped. "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello, you"
        // leaves "Hello, you".
        for (int commas = 0; commas < 9; ++commas)
            pos = line.find(',', pos) + 1;
        AssEvent e;
        const std::string body = line.substr(pos);
        bool inTag = false;
        for (char c : body) {
            // The opening brace switches before the character is appended and the closing brace
            // after it, so both land in the tags. "a {\b1}bold{\b0} word" gives the text "a bold
            // word" and the tags "{\b1}{\b0}".
            if (c == '{') inTag = true;
            (inTag ? e.tags : e.text) += c;
            if (c == '}') inTag = false;
        }
        events.push_back(e);
    }
    return events;
}

// Face and size of each character of a 3GPP sample (its UTF-8 text's characters): its style
// record's, or the description's default style where no record covers it.
std::vector<std::pair<int, int>> CharacterStyles(const Bytes& description, const Bytes& sample) {
    // Expands the styles to one entry per character, so two samples that cut the same look into
    // different records still compare equal. UTF-8 continuation bytes (10xxxxxx) are not counted:
    // "café" is 5 bytes but 4 characters, and the records count characters.
    const std::string text = TextOf(sample);
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    std::vector<std::pair<int, int>> out(
        count, {description[kTx3gDefaultStyle + 6], description[kTx3gDefaultStyle + 7]});
    const auto boxes = Boxes(sample);
    // A sample with no 'styl' box keeps the default on all its characters.
    if (const Bytes* styl = Box(boxes, FourCC("styl"))) {
        for (size_t r = 0; r < LoadBE16(styl->data()); ++r) {
            const UInt8* rec = styl->data() + 2 + r * kTx3gStyleRecordSize;
            // A record covers its start up to but not including its end; the test against count
            // clips one that runs past the text.
            for (size_t c = LoadBE16(rec); c < LoadBE16(rec + 2) && c < count; ++c)
                out[c] = {rec[6], rec[7]};
        }
    }
    return out;
}

TEST(TextTranscoders, RegisteredByTheFormatTheyWriteInTheManufacturerField) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        OSType from, to;
        UInt32 version;
    };
    for (const Case c :
         {Case{kTextDescriptionFormat, kTimedTextDescriptionFormat, kTextToTx3gTranscoderVersion},
          Case{kTimedTextDescriptionFormat, kTextDescriptionFormat, kTx3gToTextTranscoderVersion}}) {
        TextTranscoder t(c.from, c.to);
        ASSERT_NE(t.ci, nullptr);
        EXPECT_EQ(static_cast<UInt32>(GetComponentVersion(t.ci)), c.version);
        // Selector 2 must be answered and selector 5 refused, so a component that claims to do
        // everything fails here.
        EXPECT_EQ(CallComponentCanDo(t.ci, 2), 1);
        EXPECT_EQ(CallComponentCanDo(t.ci, 5), 0);
    }
}

TEST(TextTranscoders, FfmpegTimedTextThroughTextAndBackIsFfmpegsAgain) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Track track = ReadTimedText("styled.mp4");
    ASSERT_EQ(track.samples.size(), 7u);  // three events, the gaps before and between them, an empty end
    const std::vector<AssEvent> events = AssEvents(kDir + "styled.decoded.ass");
    ASSERT_EQ(events.size(), 3u);

    // Both directions are open at once, and the description and samples made by the first are the
    // input of the second.
    TextTranscoder toText(kTimedTextDescriptionFormat, kTextDescriptionFormat);
    TextTranscoder toTx3g(kTextDescriptionFormat, kTimedTextDescriptionFormat);
    Bytes textDesc, tx3gDesc;
    ASSERT_EQ(toText.Begin(track.description, track.samples[0], &textDesc), kErrNone);
    ASSERT_GE(textDesc.size(), kTextDescInstanceSize);
    EXPECT_EQ(LoadBE32(textDesc.data() + kTextDescFormat), kTextDescriptionFormat);
    std::vector<Bytes> texts;
    for (const Bytes& s : track.samples) {
        Bytes t;
        ASSERT_EQ(toText.Convert(s, &t), kErrNone);
        texts.push_back(t);
    }
    // The texts are ffmpeg's events (in the track language's encoding: "café" in Roman is one byte
    // shorter than in UTF-8), with the runs ffmpeg decoded: bold, size 30, underline, italic.
    std::vector<std::string> shown;
    // The gaps are samples with a zero length word. Leaving them out puts the remaining texts in
    // step with the events by index.
    for (const Bytes& t : texts)
        if (LoadBE16(t.data()) > 0) shown.push_back(TextOf(t));
    ASSERT_EQ(shown.size(), events.size());
    // The first two are compared directly with ffmpeg's UTF-8. The third holds an é, one byte 8E
    // in Roman but C3 A9 in UTF-8, so its expected text is spelled out by hand.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(shown[i], events[i].text);
    EXPECT_EQ(shown[2], "under and italic caf\x8E");
    struct Run {
        size_t sample;
        std::string text;
        UInt8 face;
        UInt16 size;
    };
    // The events are samples 1, 3 and 5, between the gaps. Face bits are 1 bold, 2 italic and 4
    // underline; 18 is the size where the script sets no other. Sample 5 carries two runs.
    const Run runs[] = {{1, "bold", 1, 18}, {3, "big", 0, 30}, {5, "under", 4, 18}, {5, "italic", 2, 18}};
    for (const Run& r : runs) {
        const auto boxes = Boxes(texts[r.sample]);
        const Bytes* styl = Box(boxes, FourCC("styl"));
        ASSERT_NE(styl, nullptr) << r.text;
        // The text is in a one-byte encoding here, so a byte position found in it is also the
        // character offset that an element's start holds.
        const size_t at = TextOf(texts[r.sample]).find(r.text);
        bool found = false;
        for (size_t e = 0; e < LoadBE16(styl->data()); ++e) {
            const UInt8* el = styl->data() + 2 + e * kScrpSTElementSize;
            if (LoadBE32(el) != at) continue;
            found = true;
            EXPECT_EQ(el[kScrpSTFace], r.face) << r.text;
            EXPECT_EQ(LoadBE16(el + kScrpSTSize), r.size) << r.text;
            // Ascent and height have no counterpart in a 3GPP style record, so the transcoder must
            // have filled them in. The test asks only for plausible values, since the exact ones
            // depend on the font.
            EXPECT_GT(LoadBE16(el + kScrpSTAscent), 0) << r.text;
            EXPECT_GT(LoadBE16(el + kScrpSTHeight), LoadBE16(el + kScrpSTAscent)) << r.text;
        }
        EXPECT_TRUE(found) << r.text;
    }
    // And back: ffmpeg's texts, and on every character the face and size ffmpeg's samples give it
    // (its records, or the description's default between them), so ffmpeg decodes the same events.
    ASSERT_EQ(toTx3g.Begin(textDesc, texts[0], &tx3gDesc), kErrNone);
    // The fields a text description keeps (not the vertical justification, which it has not).
    for (size_t at :
         {kTx3gDataRefIndex, kTx3gDisplayFlags, kTx3gBackground, kTx3gDefaultBox, kTx3gDefaultStyle}) {
        // Finds where each field ends: the flags take 4 bytes plus the horizontal justification
        // byte, stopping short of the vertical one; the default style runs to the end of the fixed
        // part; the box is 8 bytes, the background 4 and the data reference index 2.
        const size_t end = at == kTx3gDisplayFlags   ? at + 5
                           : at == kTx3gDefaultStyle ? kTx3gFixedSize
                                                     : at + (at == kTx3gDefaultBox   ? 8
                                                             : at == kTx3gBackground ? 4
                                                                                     : 2);
        EXPECT_EQ(Bytes(tx3gDesc.begin() + at, tx3gDesc.begin() + end),
                  Bytes(track.description.begin() + at, track.description.begin() + end))
            << at;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        Bytes back;
        ASSERT_EQ(toTx3g.Convert(texts[i], &back), kErrNone) << i;
        EXPECT_EQ(TextOf(back), TextOf(track.samples[i])) << "sample " << i;
        // The records themselves may differ after the round trip, so it is the style of each
        // character that is compared, each side against its own description's default.
        EXPECT_EQ(CharacterStyles(track.description, track.samples[i]), CharacterStyles(tx3gDesc, back))
            << "sample " << i;
    }
}

// Text samples from their layouts to 3GPP: the text's form, fonts shared, karaoke, highlight, links.
TEST(TextToTx3g, TextFormsAndBoxesFollowTheDescriptionAndSample) {
    struct Case {
        const char* name;
        Bytes extensions;  // of the text description
        Bytes sample;
        Bytes wantText;  // the 3GPP sample's length word and text
    };
    // With any of these values the text is expected as big-endian UTF-16 behind the mark FE FF, so
    // "hi" becomes 6 bytes: 2 of mark and 4 of text. Without the atom it is expected as UTF-8 with
    // no mark.
    const Bytes tren0 = Atom(FourCC("tren"), Word32(0)), tren4 = Atom(FourCC("tren"), Word32(4)),
                tren5 = Atom(FourCC("tren"), Word32(5));
    // The zero bytes are part of the text, so the cases build their strings from iterators; a C
    // string would end at the first zero.
    const Bytes utf16be = {0x00, 'h', 0x00, 'i'};
    const Case cases[] = {
        {"empty", {}, Sample(""), {0, 0}},
        {"Roman to UTF-8, no mark", {}, Sample("caf\x8E"), {0, 5, 'c', 'a', 'f', 0xC3, 0xA9}},
        {"one byte", {}, Sample("\x8E"), {0, 2, 0xC3, 0xA9}},
        {"tren 0", tren0, Sample("hi"), {0, 6, 0xFE, 0xFF, 0, 'h', 0, 'i'}},
        {"tren 4", tren4, Sample("hi"), {0, 6, 0xFE, 0xFF, 0, 'h', 0, 'i'}},
        {"tren 5 as 4", tren5, Sample("hi"), {0, 6, 0xFE, 0xFF, 0, 'h', 0, 'i'}},
        {"UTF-16 kept", {}, Sample(std::string(utf16be.begin(), utf16be.end())), {0, 4, 0, 'h', 0, 'i'}},
        {"encd UTF-16 kept",
         {},
         Sample(std::string(utf16be.begin(), utf16be.end()), Atom(FourCC("encd"), Word32(0x100))),
         {0, 4, 0, 'h', 0, 'i'}},
    };
    for (const Case& c : cases) {
        TextDescOptions o;
        o.extensions = c.extensions;
        // A new transcoder for each case keeps the description of one from affecting the next.
        TextTranscoder t(kTextDescriptionFormat, kTimedTextDescriptionFormat);
        Bytes desc, out;
        ASSERT_EQ(t.Begin(TextDescription(o), c.sample, &desc), kErrNone) << c.name;
        ASSERT_EQ(t.Convert(c.sample, &out), kErrNone) << c.name;
        // The size is checked before the front is cut out. Only the length word and text are
        // compared, so boxes after them do not matter here.
        ASSERT_GE(out.size(), c.wantText.size()) << c.name;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.wantText.size()), c.wantText) << c.name;
    }
}

TEST(TextToTx3g, DescriptionFieldsFontTableAndStyleBoxes) {
    const SInt16 sans = FontNumber("DejaVu Sans"), serif = FontNumber("DejaVu Serif");
    // A 0 would mean the font is missing; if both were missing, the two names would share one
    // number and the font table check would mean nothing.
    ASSERT_NE(sans, 0);
    ASSERT_NE(serif, 0);
    TextDescOptions o;
    o.flags = 0x4000 | 0x8000 | 0x20 | 0x1;  // transparent, inverse highlight, scroll in, don't display
    o.justification = 1;
    // Chosen to show what narrowing to 3GPP's smaller fields keeps: face 0F becomes 07, size 0118
    // keeps its low byte 18, and the colours keep their high bytes, so 1234, FF00, 00FF become 12,
    // FF, 00, followed by an opaque alpha FF.
    o.defaultStyle = StyleElement(0, static_cast<UInt16>(sans), 0x0F, 0x0118, 0x1234, 0xFF00, 0x00FF);
    // Two runs in one font and one in another: two font table entries.
    const Bytes sample =
        Sample("abcdef", Styl({StyleElement(0, sans, 1, 12, 0xFFFF, 0, 0), StyleElement(2, serif, 2, 14),
                               StyleElement(4, sans, 4, 16)}) +
                             Atom(FourCC("hclr"), {0xAA, 0, 0xBB, 0, 0xCC, 0}) +
                             Atom(FourCC("hlit"), Word32(1) + Word32(3)));
    TextTranscoder t(kTextDescriptionFormat, kTimedTextDescriptionFormat);
    Bytes desc, out;
    ASSERT_EQ(t.Begin(TextDescription(o), sample, &desc), kErrNone);
    EXPECT_EQ(LoadBE32(desc.data()), desc.size());
    // Of the four flags just the scroll flag 0x20 is still a flag. Transparency turns up as alpha
    // 0 at the end of the background, inverse highlight as the missing 'hclr' box further down,
    // and 0x1 is dropped.
    EXPECT_EQ(LoadBE32(desc.data() + kTx3gDisplayFlags), 0x20u);
    EXPECT_EQ(desc[kTx3gHorizontalJust], 1);
    EXPECT_EQ(Bytes(desc.begin() + kTx3gBackground, desc.begin() + kTx3gBackground + 4),
              (Bytes{0xFF, 0x80, 0x00, 0x00}));
    EXPECT_EQ(Bytes(desc.begin() + kTx3gDefaultStyle, desc.begin() + kTx3gFixedSize),
              (Bytes{0, 0, 0, 0, 0, 1, 0x07, 0x18, 0x12, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(LoadBE32(desc.data() + kTx3gFontTableType), FourCC("ftab"));
    // The default style's font takes ID 1 and the runs at 0 and 4 share it; the serif run adds ID
    // 2. The serif font occurs only in the sample, so the table can be complete only because Begin
    // is given the first sample.
    const Bytes ftab(desc.begin() + kTx3gFontTableCount, desc.end());
    Bytes want;
    Put16(want, 2);
    Put16(want, 1);
    want.push_back(11);
    for (char ch : std::string("DejaVu Sans"))
        want.push_back(static_cast<UInt8>(ch));
    Put16(want, 2);
    want.push_back(12);
    for (char ch : std::string("DejaVu Serif"))
        want.push_back(static_cast<UInt8>(ch));
    EXPECT_EQ(ftab, want);

    // A 3GPP record stores its end, so each run must take it from the next run's start and the
    // last from the text length: 0-2, 2-4 and 4-6. Fonts become table IDs, here 1, 2, 1, and each
    // colour gains an alpha of FF.
    ASSERT_EQ(t.Convert(sample, &out), kErrNone);
    const auto boxes = Boxes(out);
    const Bytes* styl = Box(boxes, FourCC("styl"));
    ASSERT_NE(styl, nullptr);
    EXPECT_EQ(*styl, (Bytes{0, 3, 0,  0, 0, 2, 0,    1, 1, 12, 0xFF, 0, 0, 0xFF, 0,  2, 0, 4, 0,
                            2, 2, 14, 0, 0, 0, 0xFF, 0, 4, 0,  6,    0, 1, 4,    16, 0, 0, 0, 0xFF}));
    EXPECT_EQ(Box(boxes, FourCC("hclr")), nullptr);  // inverse highlight: no colour
    ASSERT_NE(Box(boxes, FourCC("hlit")), nullptr);
    EXPECT_EQ(*Box(boxes, FourCC("hlit")), (Bytes{0, 1, 0, 3}));
}

TEST(TextToTx3g, KaraokeTextBoxDelayAndLinks) {
    TextDescOptions o;
    Bytes dimn;
    for (UInt16 v : {200, 100, 400, 50})
        Put16(dimn, v);  // source 200 x 100 to 400 x 50
    o.extensions = Atom(FourCC("dimn"), dimn);
    // A 32-bit count, then for each entry a time and a word with the start in its high half and
    // the end in its low half: 0x00050008 is 5 to 8.
    Bytes krok = Word32(3);
    for (UInt32 e : {100u, 0x00000002u, 200u, 0x00050005u, 300u, 0x00050008u})
        Put32(krok, e);
    Bytes tbox;
    // Top, left, bottom, right. Widths double and heights halve, giving 5, 40, 15, 80. That is 10
    // high, less than a 12-point line, so the bottom moves to 5 + 12 = 17.
    for (UInt16 v : {10, 20, 30, 40})
        Put16(tbox, v);
    // A link: 'wtxt' holding one 'htxt' from 1 to 4, a click going to a URL with a status text.
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom wtxt = 0, item = 0, evnt = 0, a1 = 0, a2 = 0;
    // The action numbers tell the two 'actn' atoms apart: 0x1802 carries the URL and 0x1809 the
    // status text.
    const Bytes one = Word32(1), four = Word32(4), go = Word32(0x1802), status = Word32(0x1809);
    VYInsertChild(c, 0, FourCC("wtxt"), 1, 0, 0, nullptr, &wtxt);
    VYInsertChild(c, wtxt, FourCC("htxt"), 1, 0, 0, nullptr, &item);
    VYInsertChild(c, item, FourCC("strt"), 1, 0, 4, one.data(), nullptr);
    VYInsertChild(c, item, FourCC("end "), 1, 0, 4, four.data(), nullptr);
    // The event is identified by its atom ID, the code 'clik', and not by its position.
    VYInsertChild(c, item, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), 0, 0, nullptr, &evnt);
    VYInsertChild(c, evnt, FourCC("actn"), 1, 0, 0, nullptr, &a1);
    VYInsertChild(c, a1, FourCC("whic"), 1, 0, 4, go.data(), nullptr);
    // The size of 6 takes in the terminating zero of "a.org". In the 'href' box the string has a
    // length byte of 5 and no terminator.
    VYInsertChild(c, a1, FourCC("parm"), 1, 0, 6, "a.org", nullptr);
    VYInsertChild(c, evnt, FourCC("actn"), 2, 0, 0, nullptr, &a2);
    VYInsertChild(c, a2, FourCC("whic"), 1, 0, 4, status.data(), nullptr);
    VYInsertChild(c, a2, FourCC("parm"), 1, 0, 3, "Go", nullptr);
    // The bytes must be copied before the container is disposed of, since the sample is built from
    // them afterwards.
    const Bytes links = BytesOf(c);
    VYDisposeAtomContainer(c);
    const Bytes sample =
        Sample("abcdefgh", Atom(FourCC("krok"), krok) + Atom(FourCC("tbox"), tbox) +
                               Atom(FourCC("dlay"), Word32(7)) + Atom(FourCC("htxt"), links));
    TextTranscoder t(kTextDescriptionFormat, kTimedTextDescriptionFormat);
    Bytes desc, out;
    ASSERT_EQ(t.Begin(TextDescription(o), sample, &desc), kErrNone);
    // The default box (0, 0, 60, 200) mapped: (0, 0, 30, 400), then one 12-point line high at least.
    EXPECT_EQ(Bytes(desc.begin() + kTx3gDefaultBox, desc.begin() + kTx3gDefaultBox + 8),
              (Bytes{0, 0, 0, 0, 0, 30, 0x01, 0x90}));
    ASSERT_EQ(t.Convert(sample, &out), kErrNone);
    const auto boxes = Boxes(out);
    // The box opens with a 32-bit zero and a 16-bit count, where the text atom has a 32-bit count
    // and no such word. The time 300 is 0x012C, seen below as 1, 44.
    ASSERT_NE(Box(boxes, FourCC("krok")), nullptr);
    // The second entry's empty range (5, 5) takes the first's end (2) as both ends.
    EXPECT_EQ(*Box(boxes, FourCC("krok")), (Bytes{0, 0, 0,   0, 0, 3, 0, 0, 0, 100, 0,  0, 0, 2, 0,
                                                  0, 0, 200, 0, 2, 0, 2, 0, 0, 1,   44, 0, 5, 0, 8}));
    ASSERT_NE(Box(boxes, FourCC("tbox")), nullptr);
    EXPECT_EQ(*Box(boxes, FourCC("tbox")), (Bytes{0, 5, 0, 40, 0, 17, 0, 80}));  // 15 high, heightened to 12
    ASSERT_NE(Box(boxes, FourCC("dlay")), nullptr);
    EXPECT_EQ(*Box(boxes, FourCC("dlay")), Word32(7));
    ASSERT_NE(Box(boxes, FourCC("href")), nullptr);
    EXPECT_EQ(*Box(boxes, FourCC("href")), (Bytes{0, 1, 0, 4, 5, 'a', '.', 'o', 'r', 'g', 2, 'G', 'o'}));
}

// 3GPP samples from their layouts to text: fonts by name lists, styles, UTF-16, links, background.
Bytes Tx3gDescription(const std::vector<std::pair<UInt16, std::string>>& fonts, UInt8 alpha = 0xFF,
                      const Bytes& extensions = {}) {
    // The fixed part comes to 46 bytes, followed by the font table and any extensions. Its default
    // style names font ID 1, so the list given should hold an entry with that ID.
    Bytes d;
    Put32(d, 0);
    Put32(d, kTimedTextDescriptionFormat);
    d.resize(14, 0);
    Put16(d, 1);
    Put32(d, 0x20);
    // This is -1 as a signed byte; the text description must show it widened to 32 bits.
    d.push_back(0xFF);  // right
    d.push_back(0);
    for (UInt8 v : {0x10, 0x20, 0x30})
        d.push_back(v);
    d.push_back(alpha);
    for (UInt16 v : {0, 0, 50, 300})
        Put16(d, v);
    for (UInt8 v : {0, 0, 0, 0, 0, 1, 1, 18, 0xFF, 0, 0, 0xFF})
        d.push_back(v);
    Bytes ftab;
    Put16(ftab, static_cast<UInt32>(fonts.size()));
    for (const auto& f : fonts) {
        Put16(ftab, f.first);
        ftab.push_back(static_cast<UInt8>(f.second.size()));
        ftab.insert(ftab.end(), f.second.begin(), f.second.end());
    }
    PutAtom(d, FourCC("ftab"), ftab);
    d.insert(d.end(), extensions.begin(), extensions.end());
    StoreBE32(d.data(), static_cast<UInt32>(d.size()));
    return d;
}

TEST(Tx3gToText, FontNameListsResolveToNumbers) {
    const SInt16 sans = FontNumber("DejaVu Sans");
    ASSERT_NE(sans, 0);
    struct Case {
        std::string name;
        SInt16 want;
    };
    // The list is split at commas and the first name that resolves wins, whatever its case or
    // leading blanks. The generic names serif, sans-serif and monospace give 20, 21 and 22; a list
    // in which nothing resolves gives 0.
    const Case cases[] = {{"NoSuchFont, Sans-Serif", 21},   {"serif", 20},     {" \tMONOSPACE", 22},
                          {"NoSuchFont,DejaVu Sans", sans}, {"NoSuchFont", 0}, {",,", 0}};
    for (const Case& c : cases) {
        Handle d = HandleOf(Tx3gDescription({{1, c.name}}));
        // Characters 0 to 5, font ID 1, bold, 12 points, red at half alpha. A colour byte is
        // widened by repeating it, so FF becomes FFFF.
        const UInt8 record[12] = {0, 0, 0, 5, 0, 1, 1, 12, 0xFF, 0, 0, 0x80};
        UInt8 element[20] = {};
        ASSERT_EQ(ConvertTx3gStyleToScrpSTElement(d, record, element), kErrNone) << c.name;
        EXPECT_EQ(static_cast<SInt16>(LoadBE16(element + kScrpSTFont)), c.want) << c.name;
        EXPECT_EQ(element[kScrpSTFace], 1);
        EXPECT_EQ(LoadBE16(element + kScrpSTSize), 12);
        EXPECT_EQ(LoadBE16(element + kScrpSTColor), 0xFFFF);
        EXPECT_EQ(LoadBE16(element + kScrpSTColor + 2), 0);
        DisposeHandle(d);
    }
    // 46 bytes are exactly the fixed part, so the lookup of the font ID has no table to go to and
    // the call must fail.
    Handle none = HandleOf(Bytes(46, 0));
    const UInt8 record[12] = {};
    UInt8 element[20];
    EXPECT_EQ(ConvertTx3gStyleToScrpSTElement(none, record, element), kErrParam);
    DisposeHandle(none);
}

TEST(Tx3gToText, DescriptionAndSampleAtoms) {
    TextTranscoder t(kTimedTextDescriptionFormat, kTextDescriptionFormat);
    // The area is 300 wide and 60 high while the description's box is 300 by 50. This difference
    // is what brings the 0x14 into the display flags below.
    Bytes dimn;
    Put16(dimn, 300);
    Put16(dimn, 60);
    const Bytes desc3 = Tx3gDescription({{1, "Sans-Serif"}}, 0, Atom(FourCC("dimn"), dimn));
    Bytes styl;
    Put16(styl, 2);
    for (UInt8 v : {0, 0, 0, 2, 0, 1, 1, 12, 0xFF, 0, 0, 0xFF, 0, 2, 0, 4, 0, 1, 0, 12, 0, 0, 0, 0xFF})
        styl.push_back(v);
    Bytes href;
    // The length is given because the literal holds zero bytes. It reads: one link from 1 to 3, a
    // 5-byte URL, and a last zero for an empty second string.
    for (char v : std::string("\0\1\0\3\5a.org\0", 11))
        href.push_back(static_cast<UInt8>(v));
    const Bytes hlit = {0, 1, 0, 2};
    Bytes sample =
        Sample("abcd", Atom(FourCC("styl"), styl) + Atom(FourCC("hlit"), hlit) + Atom(FourCC("href"), href));
    Bytes text, out;
    ASSERT_EQ(t.Begin(desc3, sample, &text), kErrNone);
    // No extension follows the fixed part, so 'dimn' has an effect on the flags but is not itself
    // carried over.
    ASSERT_EQ(text.size(), kTextDescInstanceSize);
    // Transparent, inverse highlight (hlit without hclr), and a box not the 'dimn' area.
    EXPECT_EQ(LoadBE32(text.data() + kTextDescDisplayFlags), 0x20u | 0x4000 | 0x8000 | 0x14);
    EXPECT_EQ(static_cast<SInt32>(LoadBE32(text.data() + kTextDescJustification)), -1);
    // The background byte 10 repeated to fill 16 bits.
    EXPECT_EQ(LoadBE16(text.data() + kTextDescBackground), 0x1010);
    EXPECT_EQ(LoadBE16(text.data() + kTextDescDefaultStyle + kScrpSTFont), 21);
    ASSERT_EQ(t.Convert(sample, &out), kErrNone);
    const auto atoms = Boxes(out);
    const Bytes* s = Box(atoms, FourCC("styl"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->size(), 2 + 3 * kScrpSTElementSize);  // two runs and the last again from the end
    // The count stays at 2 although three elements are stored, so a reader that goes by the count
    // does not see the last one. It starts at 4, the length of the text; the comparison below
    // skips the 4-byte start and requires the rest to match the second run.
    EXPECT_EQ(LoadBE16(s->data()), 2);
    EXPECT_EQ(LoadBE32(s->data() + 2 + 2 * kScrpSTElementSize), 4u);
    EXPECT_EQ(Bytes(s->begin() + 2 + kScrpSTElementSize + 4, s->begin() + 2 + 2 * kScrpSTElementSize),
              Bytes(s->begin() + 2 + 2 * kScrpSTElementSize + 4, s->end()));
    ASSERT_NE(Box(atoms, FourCC("hlit")), nullptr);
    EXPECT_EQ(*Box(atoms, FourCC("hlit")), Word32(1) + Word32(2));
    // The link: one click action to the URL, no second action.
    const Bytes* h = Box(atoms, FourCC("htxt"));
    ASSERT_NE(h, nullptr);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainerFromBytes(h->data(), h->size(), &c), kErrNone);
    const VYAtom wtxt = VYFindChildByIndex(c, 0, FourCC("wtxt"), 1, nullptr);
    const VYAtom item = VYFindChildByIndex(c, wtxt, FourCC("htxt"), 1, nullptr);
    ASSERT_NE(item, 0);
    const VYAtom evnt =
        VYFindChildByID(c, item, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), nullptr);
    ASSERT_NE(evnt, 0);
    // The empty second string of the 'href' must not make a status action.
    EXPECT_EQ(VYCountChildrenOfType(c, evnt, FourCC("actn")), 1);
    VYDisposeAtomContainer(c);
    // And back to 3GPP: the link again.
    TextTranscoder back(kTextDescriptionFormat, kTimedTextDescriptionFormat);
    Bytes d2, again;
    ASSERT_EQ(back.Begin(text, out, &d2), kErrNone);
    ASSERT_EQ(back.Convert(out, &again), kErrNone);
    ASSERT_NE(Box(Boxes(again), FourCC("href")), nullptr);
    // Boxes is called again here because Box points into its result, which lasts only to the end
    // of the expression.
    EXPECT_EQ(*Box(Boxes(again), FourCC("href")), href);

    // UTF-16 text is kept and marked.
    const Bytes u16 = {0xFE, 0xFF, 0, 'h', 0, 'i'};
    // Goes on with the same open sequence, so the encoding has to be worked out for each sample
    // and not fixed at Begin.
    ASSERT_EQ(t.Convert(Sample(std::string(u16.begin(), u16.end())), &out), kErrNone);
    EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 8), u16);
    ASSERT_NE(Box(Boxes(out), FourCC("encd")), nullptr);
    EXPECT_EQ(*Box(Boxes(out), FourCC("encd")), Word32(0x100));
}

// Hostile samples: counts and sizes beyond the sample end the walk or give -50, never a read past it.
TEST(TextTranscoders, HostileSamplesAreBounded) {
    struct Case {
        const char* name;
        Bytes sample;
        VYStatus want;
    };
    // Claims 65535 elements and supplies none.
    Bytes bigCount;
    Put16(bigCount, 0xFFFF);
    const Case cases[] = {
        {"no length", {0}, kErrParam},
        {"text past the end", {0, 9, 'a'}, kErrParam},
        {"atom past the end", Sample("a", {0, 0, 0, 0x40, 's', 't', 'y', 'l', 0, 1}), kErrNone},
        {"atom under 8", Sample("a", {0, 0, 0, 4, 'k', 'r', 'o', 'k'}), kErrNone},
        {"styl count past the end", Sample("a", Atom(FourCC("styl"), bigCount)), kErrNone},
        {"krok count past the end", Sample("a", Atom(FourCC("krok"), Word32(0x7FFFFFFF))), kErrNone},
        {"href strings past the end", Sample("a", Atom(FourCC("href"), {0, 0, 0, 1, 200, 'x'})), kErrNone},
        {"htxt not a container", Sample("a", Atom(FourCC("htxt"), {1, 2, 3})), kErrAtomNotFound},
    };
    for (const Case& c : cases) {
        TextTranscoder a(kTextDescriptionFormat, kTimedTextDescriptionFormat);
        TextTranscoder b(kTimedTextDescriptionFormat, kTextDescriptionFormat);
        Bytes d, out;
        // Begin must accept even the malformed samples; the status wanted is the one Convert
        // gives. A length word that cannot be met is an error, while a broken atom after good text
        // just ends the reading of atoms.
        ASSERT_EQ(a.Begin(TextDescription({}), c.sample, &d), kErrNone) << c.name;
        ASSERT_EQ(b.Begin(Tx3gDescription({{1, "Serif"}}), c.sample, &d), kErrNone) << c.name;
        EXPECT_EQ(a.Convert(c.sample, &out), c.want) << c.name;
        // This status comes from 'htxt' not being an atom container, which concerns the text side
        // alone, so the 3GPP reader is not held to it.
        if (c.want != kErrAtomNotFound) {
            EXPECT_EQ(b.Convert(c.sample, &out), c.want) << c.name;
        }
    }
    // Descriptions too short for their fields or their font name.
    TextTranscoder a(kTextDescriptionFormat, kTimedTextDescriptionFormat);
    TextTranscoder b(kTimedTextDescriptionFormat, kTextDescriptionFormat);
    Bytes d, shortText = TextDescription({});
    // The default style runs from 38 to 58, so 50 bytes cut it in the middle, while the size word
    // still gives the full length.
    shortText.resize(50);
    EXPECT_EQ(a.Begin(shortText, {}, &d), kErrParam);
    Bytes longName = TextDescription({});
    // The name length claims 200 bytes where 11 follow.
    longName[kTextDescFontName] = 200;
    EXPECT_EQ(a.Begin(longName, {}, &d), kErrParam);
    // 40 bytes end inside the fixed part; the 46 of the next line complete it but leave out the
    // font table.
    EXPECT_EQ(b.Begin(Bytes(40, 0), {}, &d), kErrParam);
    EXPECT_EQ(b.Begin(Bytes(46, 0), {}, &d), kErrParam);  // no font table
}

}  // namespace
