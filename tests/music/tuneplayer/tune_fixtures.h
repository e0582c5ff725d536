// Fixtures of the tune player's tests: a tune player over a note allocator whose configuration names
// recording music devices, its master time base on the hand-stepped clock (so the tests move tune
// time by hand), tunes and headers written as words, and the note allocator calls the player makes,
// traced with their tune times.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/movies/hand_clock.h"
#include "host/timebase/timebase.h"
#include "music/common/music_events.h"
#include "music/tuneplayer/tune_player.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/recording_music.h"

namespace tune_test {

using Calls = std::vector<std::string>;
using vistrel::test::RecordingMusic;
using vistrel::test::RecordingMusicSetup;
inline constexpr OSType kSS = FourCC("ss  ");
inline constexpr OSType kSlow = FourCC("slow");

// Words as the stored, big-endian bytes a tune player reads.
inline std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        music::PutTuneWord(b.data() + 4 * i, words[i]);
    return b;
}

inline NoteRequest Request(OSType type, int32_t number, int32_t gm = 0, int16_t polyphony = 2) {
    NoteRequest r{};
    StoreBE16(r.bytes + kNRIPolyphony, static_cast<uint16_t>(polyphony));
    uint8_t* tone = r.bytes + kNRTone;
    StoreBE32(tone + kTDSynthesizerType, type);
    SetToneInstrumentNumber(tone, number);
    SetToneGMNumber(tone, gm);
    return r;
}

// Header events.
inline void AddNoteRequest(std::vector<uint32_t>& h, int32_t part, const NoteRequest& r) {
    std::vector<uint32_t> data(21);
    for (int i = 0; i < 21; ++i)
        data[i] = LoadBE32(r.bytes + 4 * i);
    music::AppendGeneral(h, part, music::kGeneralNoteRequest, data);
}
inline void AddMidiChannel(std::vector<uint32_t>& h, int32_t part, uint32_t channel) {
    music::AppendGeneral(h, part, music::kGeneralMidiChannel, {channel});
}

// Score events.
inline uint32_t Rest(int32_t d) {
    return static_cast<uint32_t>(d) & 0xFFFFFF;
}
inline uint32_t Note(int32_t part, int32_t pitch, int32_t velocity, int32_t duration) {
    return 0x20000000u | uint32_t(part) << 24 | uint32_t(pitch - 32) << 18 | uint32_t(velocity) << 11 |
           uint32_t(duration);
}
inline uint32_t Controller(int32_t part, int32_t number, int32_t value) {
    return 0x40000000u | uint32_t(part) << 24 | uint32_t(number) << 16 | (uint32_t(value) & 0xFFFF);
}
inline void AddExtendedNote(std::vector<uint32_t>& t, int32_t part, int32_t pitch, int32_t velocity,
                            int32_t duration) {
    t.push_back(0x90000000u | uint32_t(part) << 16 | uint32_t(pitch));
    t.push_back(0x80000000u | uint32_t(velocity) << 22 | uint32_t(duration));
}
inline void AddGeneral(std::vector<uint32_t>& t, int32_t part, int32_t subtype, std::vector<uint32_t> data = {}) {
    music::AppendGeneral(t, part, subtype, data);
}

// What the trace saw: "time call args".
struct Trace {
    std::mutex lock;
    Calls lines;
    static void Proc(void* refCon, int32_t time, const char* call) {
        auto* t = static_cast<Trace*>(refCon);
        std::lock_guard<std::mutex> hold(t->lock);
        t->lines.push_back(std::to_string(time) + " " + call);
    }
    Calls Take() {
        std::lock_guard<std::mutex> hold(lock);
        Calls out;
        out.swap(lines);
        return out;
    }
};

inline RecordingMusicSetup Device(OSType type, const std::string& name, int32_t latency = 0) {
    RecordingMusicSetup s;
    s.type = type;
    s.name = name;
    s.latency = latency;
    return s;
}

// A tune player (its master time base on the hand clock) over the given recording devices, the first
// preferred; a recording 'ss  ' stands in for the software synthesizer.
struct Rig {
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside;
    std::unique_ptr<na_test::StoredConfig> config;
    ComponentInstance tp = nullptr;
    Trace trace;
    explicit Rig(const std::vector<RecordingMusicSetup>& devices = {Device(kSS, "Soft")}, VYTimeScale scale = 1000) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        std::vector<na_test::Entry> entries;
        for (const RecordingMusicSetup& d : devices) {
            Component c = RecordingMusic::Register(d);
            if (d.type == kSS)
                aside = std::make_unique<vistrel::test::BundleComponentsAside>(
                    ComponentDescription{FourCC("musi"), kSS, 0, 0, 0}, c);
            entries.push_back({d.type, d.name, 0, entries.empty() ? 1 : 0});
        }
        config = std::make_unique<na_test::StoredConfig>(na_test::Record(entries));
        RecordingMusic::SetAnswer(nullptr);
        RecordingMusic::Clear();
        EXPECT_EQ(OpenADefaultComponent(FourCC("tune"), 0, &tp), kErrNone);
        TimeBase tb = nullptr;
        EXPECT_EQ(TuneGetTimeBase(tp, &tb), kErrNone);
        SetTimeBaseMasterClock(GetTimeBaseMasterTimeBase(tb), VYHandClockComponent(), nullptr);
        EXPECT_EQ(TuneSetTimeScale(tp, scale), kErrNone);
        music::TunePlayerSetTrace(tp, Trace::Proc, &trace);
    }
    ~Rig() {
        CloseComponent(tp);
        RecordingMusic::SetAnswer(nullptr);
    }
    // Moves the hand clock on and waits (bounded) for the player's callback to catch up with it.
    void Step(int64_t micros) {
        VYHandClockAdvance(micros);
        Settle();
    }
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!music::TunePlayerSettled(tp) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(music::TunePlayerSettled(tp)) << "the time callback did not catch up";
    }
    // Steps `units` tune units (at rate 1 and scale 1000, milliseconds) one at a time, and answers each
    // traced call with the step it came in.
    Calls Run(int units, int64_t microsPerUnit = 1000) {
        Settle();
        Calls out;
        for (const std::string& l : trace.Take())
            out.push_back("@0 " + l);
        for (int i = 1; i <= units; ++i) {
            Step(microsPerUnit);
            for (const std::string& l : trace.Take())
                out.push_back("@" + std::to_string(i) + " " + l);
        }
        return out;
    }
    VYStatus Header(const std::vector<uint32_t>& words) {
        header = Bytes(words);
        return TuneSetHeaderWithSize(tp, header.data(), static_cast<UInt32>(header.size()));
    }
    VYStatus Queue(const std::vector<uint32_t>& words, SInt32 start = 0, SInt32 stop = -1, UInt32 flags = 0,
                   Fixed rate = 0x10000, TuneCallBackProcPtr done = nullptr, RefConType refCon = 0) {
        tunes.push_back(std::make_unique<std::vector<uint8_t>>(Bytes(words)));
        const auto& t = *tunes.back();
        return TuneQueueWithSize(tp, t.data(), static_cast<UInt32>(t.size()), rate, start, stop, flags, done, refCon);
    }
    std::vector<uint8_t> header;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> tunes;
};

// A header of `parts` parts, each its own channel on the software synthesizer (instrument = part).
inline std::vector<uint32_t> SimpleHeader(int parts, OSType type = kSS) {
    std::vector<uint32_t> h;
    for (int p = 1; p <= parts; ++p)
        AddNoteRequest(h, p, Request(type, p));
    h.push_back(music::kEndMarker);
    return h;
}

}  // namespace tune_test
