// Object tokens: the process-wide names of the objects that answer component messages
// beside components themselves (a sprite of a sprite track, for one). A token has a
// 32-bit identifier, checked on every use, the identifier of its parent object, and a
// procedure with a reference constant that receives the messages sent to it.
//
// Identifiers are positive and not reused while the process has others to give, so an
// identifier kept past its token's disposal names nothing rather than a newer object.
// The calls may be made from any thread:
//  - A message is delivered with no lock held, so the procedure may allocate, dispose
//    (itself included) and send further messages.
//  - When VYDisposeObjectToken returns, the token's procedure is not running on any other
//    thread and will not be called again, so its reference constant may be freed at once.
//    (Disposing a token from inside its own procedure does not wait for itself.) So do
//    not dispose a token while holding a lock its procedure takes.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

struct VYObjectTokenRecord;
using VYObjectToken = VYObjectTokenRecord*;

// Receives a message sent to a token (host/components/component_messages.h); its result
// comes back to the sender.
using VYObjectTokenMessageProc = VYStatus (*)(void* refCon, void* message);

// A new token with that parent (0: none) and procedure. `flags` must be 0. kErrParam for a
// null output or procedure or other flags; kErrMemFull when no token can be made.
VYStatus VYAllocateObjectToken(SInt32* outTokenID, VYObjectToken* outToken, SInt32 parentTokenID, UInt32 flags,
                               VYObjectTokenMessageProc proc, void* refCon);
// kErrParam for a token that is not live (null or never made here; a disposed one is known as such
// only until a new token takes its address, so dispose each token once).
VYStatus VYDisposeObjectToken(VYObjectToken token);

// The token of an identifier, and its parent; kErrParam for an identifier no live token has.
VYStatus VYGetObjectTokenFromID(SInt32 tokenID, VYObjectToken* outToken);
VYStatus VYGetObjectTokenParent(SInt32 tokenID, SInt32* outParentTokenID);

// Hands the message to the token's procedure and returns its result; kErrParam for an
// identifier no live token has (the message is then not touched).
VYStatus VYDispatchObjectTokenMessage(SInt32 tokenID, void* message);
