// List actions (0x3400-0x340A) on the parameter lists of tracks, movies and running events, and
// the data exchange behind three of them: loads of XML from a URL, exchanges of list data with a
// server through host data sources kept in the controller's `dataSources`, and the text routines
// they use.
//
// Everything runs on the thread that drives the controller; the data sources' procedures run
// inside the task calls that the controller's idle and the load action make.
#pragma once

#include "controller/common/std_player.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

inline constexpr OSType kWiredDataSourceAtom = FourCC("dsrc");
inline constexpr OSType kWiredListNameAtom = FourCC("name");
inline constexpr OSType kWiredEventListAtom = FourCC("evpa");
inline constexpr OSType kVYEventList = FourCC("list");

// Exchange flags of 0x3407.
inline constexpr SInt32 kWiredExchangeSendXML = 0x1;
inline constexpr SInt32 kWiredExchangeSendForm = 0x2;
inline constexpr SInt32 kWiredExchangeReplyAsEvent = 0x4;
inline constexpr SInt32 kWiredExchangePostURL = 0x8;

// Bounds of the load (0x3405): ticks without progress, ticks in all, and bytes.
inline constexpr UInt32 kWiredLoadStallTicks = 600;
inline constexpr UInt32 kWiredLoadTotalTicks = 3600;
inline constexpr UInt32 kWiredLoadMaxBytes = 16u << 20;

// The list actions; -50 for other codes of the band.
VYStatus performMultiTargetAction(const WiredFamilyCall& call);

// The bytes of `in` URL-encoded into a new handle at *out: the 68 characters * + - . / 0-9 @ A-Z _
// a-z as they are, a space as "+" with `form`, every other byte as "%XX".
VYStatus encodeURLHandle(Handle in, Handle* out, bool form);
// "<vylist>", the text of `xml` without its last byte (its terminating zero), "</vylist>", in a new
// handle at *out (no zero follows).
VYStatus wrapXMLString(Handle xml, Handle* out);
// The zero-terminated URL in pieces of at most 255 characters, each as controller action 68 (a
// length-prefixed string) to the root controller.
VYStatus PostUrlToApplication(StdPlayerInstance* r, Handle url);

// The controller's pending exchanges: task them (finished ones are disposed), dispose one by
// index (or, index 0, by ID), or all and the list.
VYStatus TaskDataSources(StdPlayerInstance* r, Boolean* allDone);
VYStatus DisposeDataSource(VYAtomContainer list, VYAtomID id, SInt16 index);
VYStatus DisposeSourceList(VYAtomContainer list);
// WiredListsIdle (tasks the list and frees it when the last source is gone), WiredListsClosing and
// WiredListsInstall are declared with the engine.
