// Records and codes of the channel guide ('gide'); its selectors and wrappers are in
// channelguide_glue.h.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/graphics/pictures.h"

inline constexpr OSType kChannelGuideComponentType = FourCC("gide");
inline constexpr OSType kChannelGuideSubType = FourCC("vpcg");
// The kind of subscription a wired movie adds.
inline constexpr OSType kChannelGuideBookmarkKind = FourCC("bkmk");

// What a client hands the guide when it starts: the record's version and the client's flags.
struct ChannelGuideInitRecord {
    UInt32 version;
    UInt32 flags;
};
// The record the wired actions use: version 8, flags 0x05000000.
inline constexpr ChannelGuideInitRecord kChannelGuideWiredInit{8, 0x05000000};

// One channel as a subscription describes it: its picture (may be none) and its name.
struct ChannelSubscriptionRecord {
    PicHandle picture;
    Str255 name;
};

struct OpaqueChannelSubscription;
using ChannelSubscriptionRef = OpaqueChannelSubscription*;
