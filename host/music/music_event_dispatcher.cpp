// The music event dispatcher (see music_event_dispatcher.h): a front of the unit's event ring.
#include "host/music/music_event_dispatcher.h"

#include <cmath>
#include <new>

#include "host/audio/audio_device.h"
#include "host/music/synth_unit.h"

// Turns each call on a dispatcher into one VYMusicEvent and posts it to the synth unit the
// dispatcher was made for. The exported entry points fix two choices, queued or immediate and
// 8-bit or 16-bit pitch, and pass the rest to Note or Controller, which refuse a null dispatcher,
// stamp the time and return what Post answers. The unit pointer is set once, in
// VYMusicEventDispatcher_New, and is borrowed: deleting a dispatcher leaves the unit alone, so the
// unit has to outlive it.
struct VYMusicEventDispatcher {
    VYSynthUnit* unit;
};

namespace {

// The default output device's current sample time plus the latency, at the unit's rate.
double QueuedTime(const VYSynthUnit& unit) {
    // The default device is asked for on each call, so events follow a change of default output.
    // If any step fails, `now` stays 0 and the stamp is the latency alone.
    SonorelDeviceID device = kSonorelObjectUnknown;
    UInt32 size = sizeof device;
    double now = 0;
    if (AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device) == kErrNone) {
        AudioTimeStamp t{};
        if (AudioDeviceGetCurrentTime(device, &t) == kErrNone && (t.mFlags & kSonorelTimeStampSampleTimeValid))
            now = t.mSampleTime;
    }
    // Only the latency is rounded to whole frames: 10000 microseconds at 44100 Hz would add 441.
    return now + std::round(kVYMusicEventLatencyMicroseconds * 1e-6 * unit.SampleRate());
}

VYStatus Note(VYMusicEventDispatcherRef d, UInt32 index, UInt32 group, UInt16 pitch, bool pitch16, UInt8 velocity,
              bool immediate, UInt32 offset) {
    if (!d) return kErrParam;
    VYMusicEvent e;
    e.kind = VYMusicEvent::kNote;
    e.immediate = immediate;
    e.index = index;
    e.group = group;
    e.pitch = pitch;
    e.pitch16 = pitch16;
    e.velocity = velocity;
    // `time` has two meanings, told apart by `immediate`: the caller's frame offset as given, or a
    // device sample time. The device is asked only for queued events.
    e.time = immediate ? offset : QueuedTime(*d->unit);
    return d->unit->Post(e);
}

VYStatus Controller(VYMusicEventDispatcherRef d, UInt32 group, UInt32 controller, Float32 value, bool immediate,
                    UInt32 offset) {
    if (!d) return kErrParam;
    VYMusicEvent e;
    e.kind = VYMusicEvent::kController;
    e.immediate = immediate;
    e.group = group;
    e.controller = controller;
    e.value = value;
    e.time = immediate ? offset : QueuedTime(*d->unit);
    return d->unit->Post(e);
}

}  // namespace

VYStatus VYMusicEventDispatcher_New(SonorelUnit unit, VYMusicEventDispatcherRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // The unit is looked up before anything is allocated, and *out is already null, so neither
    // failure leaves the caller a stale pointer.
    VYSynthUnit* u = VYSynthUnitFromInstance(unit);
    if (!u) return kErrParam;
    *out = new (std::nothrow) VYMusicEventDispatcher{u};
    return *out ? kErrNone : kErrMemFull;
}

VYStatus VYMusicEventDispatcher_Delete(VYMusicEventDispatcherRef d) {
    // Null is accepted here and answers kErrNone, unlike in the other calls.
    delete d;
    return kErrNone;
}

VYStatus VYMusicEventDispatcher_EmptyQueue(VYMusicEventDispatcherRef d) {
    if (!d) return kErrParam;
    // The call names no dispatcher, so queued events posted through the unit's other dispatchers
    // go too.
    d->unit->EmptyQueue();
    return kErrNone;
}

VYStatus VYMusicEventDispatcher_QueueNote(VYMusicEventDispatcherRef d, UInt32 index, UInt32 group, UInt8 pitch,
                                          UInt8 velocity) {
    return Note(d, index, group, pitch, false, velocity, false, 0);
}
VYStatus VYMusicEventDispatcher_DoImmediateNote(VYMusicEventDispatcherRef d, UInt32 index, UInt32 group, UInt8 pitch,
                                                UInt8 velocity, UInt32 offset) {
    return Note(d, index, group, pitch, false, velocity, true, offset);
}
VYStatus VYMusicEventDispatcher_QueueNote16(VYMusicEventDispatcherRef d, UInt32 index, UInt32 group, UInt16 pitch,
                                            UInt8 velocity) {
    // As an 8.8 pitch, 0x3C80 is key 60 raised by half a semitone.
    return Note(d, index, group, pitch, true, velocity, false, 0);
}
VYStatus VYMusicEventDispatcher_DoImmediateNote16(VYMusicEventDispatcherRef d, UInt32 index, UInt32 group,
                                                  UInt16 pitch, UInt8 velocity, UInt32 offset) {
    return Note(d, index, group, pitch, true, velocity, true, offset);
}
VYStatus VYMusicEventDispatcher_QueueController(VYMusicEventDispatcherRef d, UInt32 group, UInt32 controller,
                                                Float32 value) {
    return Controller(d, group, controller, value, false, 0);
}
VYStatus VYMusicEventDispatcher_DoImmediateController(VYMusicEventDispatcherRef d, UInt32 group, UInt32 controller,
                                                      Float32 value, UInt32 offset) {
    return Controller(d, group, controller, value, true, offset);
}
