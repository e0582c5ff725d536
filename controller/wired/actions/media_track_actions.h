// Movie track and music actions (media_track_actions.cpp), Flash actions (flash_actions.cpp) and
// panorama actions (vr_actions.cpp), routed from the engine's executeOneAction
// with the target track resolved.
#pragma once

#include "controller/wired/engine/wired_engine.h"

// The track's media handler when its subtype is `subType`, else null.
ComponentInstance WiredMediaHandlerOfKind(Track track, OSType subType);
// Text parameter `index` into a new zero-terminated handle at *out (-108 when none can be made); the
// handle is the caller's to dispose, also when the fetch fails.
VYStatus WiredFetchTextParameter(const WiredFamilyCall& call, SInt32 index, Handle* out);

// 0x2C00-0x2C02 on a movie track's child movie: -2018 off a movie track, -50 for other codes.
VYStatus performMovieTrackAction(const WiredFamilyCall& call);
// 0x1400 (play note) and 0x1401 (set controller) on a music track's tune player: -2018 off a music
// track, -50 for an index outside 1..the sample description count or another code, 0 without a
// tune player.
VYStatus performMusicAction(const WiredFamilyCall& call);
// 0x2800-0x2806 on a Flash track through the Flash media handler: -2018 off a Flash track, -50 for
// the other codes routed there (0x2403-0x27FF).
VYStatus performFlashTrackAction(const WiredFamilyCall& call);
// 0x1000-0x100D on the panorama view of the target track (the panorama services' view for the track
// and the controller that resolved it): -2003 without the services, their failure to give a view,
// -50 for the other codes routed there (0xC17-0xFFF, 0x1008-0x100C).
VYStatus performVYVRAction(const WiredFamilyCall& call);
