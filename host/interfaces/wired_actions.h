// Wired actions as stored in atom containers: the atom types of events, actions, parameters, targets and
// expressions, and the action codes. Sprite samples, text samples and the action builders write them; the
// handlers and the action engine read them. All values are stored big-endian in their atoms.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

// ---- Events ----
inline constexpr OSType kWiredEvent = FourCC("evnt");        // ID: the event type
inline constexpr OSType kWiredFrameEvent = FourCC("fram");   // the frame-loaded event's own atom
inline constexpr OSType kWiredEventClick = FourCC("clik");

// ---- Actions and their parts ----
inline constexpr OSType kWiredAction = FourCC("actn");
inline constexpr OSType kWiredActionWhich = FourCC("whic");            // 4 bytes: the action code
inline constexpr OSType kWiredActionParameter = FourCC("parm");        // indexed from 1
inline constexpr OSType kWiredActionParameterFlags = FourCC("flag");
inline constexpr OSType kWiredActionParameterMinimum = FourCC("minv");
inline constexpr OSType kWiredActionParameterMaximum = FourCC("maxv");
inline constexpr OSType kWiredActionTarget = FourCC("targ");
inline constexpr OSType kWiredTargetTrackName = FourCC("trna");    // length byte and characters
inline constexpr OSType kWiredTargetTrackID = FourCC("trid");      // 4 bytes
inline constexpr OSType kWiredTargetTrackType = FourCC("trty");    // 4 bytes
inline constexpr OSType kWiredTargetTrackIndex = FourCC("trin");   // 4 bytes
inline constexpr OSType kWiredTargetSpriteName = FourCC("spna");   // length byte and characters
inline constexpr OSType kWiredTargetSpriteID = FourCC("spid");     // 4 bytes
inline constexpr OSType kWiredTargetSpriteIndex = FourCC("spin");  // 2 bytes

// ---- Expressions ----
inline constexpr OSType kWiredExpression = FourCC("expr");
inline constexpr OSType kWiredOperand = FourCC("oprn");
inline constexpr OSType kWiredOperator = FourCC("oper");  // ID: the operator
inline constexpr OSType kWiredConditional = FourCC("test");
inline constexpr OSType kWiredActionList = FourCC("list");
inline constexpr OSType kWiredOperandConstant = 2;              // a 4-byte float
inline constexpr OSType kWiredOperandSpriteTrackVariable = 0x0C07;

// ---- Action codes ----
inline constexpr UInt32 kActionMovieSetVolume = 0x400;
inline constexpr UInt32 kActionMovieSetRate = 0x401;
inline constexpr UInt32 kActionMovieSetLoopingFlags = 0x402;
inline constexpr UInt32 kActionMovieGoToTime = 0x403;
inline constexpr UInt32 kActionMovieGoToTimeByName = 0x404;
inline constexpr UInt32 kActionMovieGoToBeginning = 0x405;
inline constexpr UInt32 kActionMovieGoToEnd = 0x406;
inline constexpr UInt32 kActionMovieStepForward = 0x407;
inline constexpr UInt32 kActionMovieStepBackward = 0x408;
inline constexpr UInt32 kActionMovieSetSelection = 0x409;
inline constexpr UInt32 kActionMovieSetSelectionByName = 0x40A;
inline constexpr UInt32 kActionMoviePlaySelection = 0x40B;
inline constexpr UInt32 kActionMovieSetLanguage = 0x40C;
inline constexpr UInt32 kActionTrackSetVolume = 0x800;
inline constexpr UInt32 kActionTrackSetBalance = 0x801;
inline constexpr UInt32 kActionTrackSetEnabled = 0x802;
inline constexpr UInt32 kActionTrackSetMatrix = 0x803;
inline constexpr UInt32 kActionTrackSetLayer = 0x804;
inline constexpr UInt32 kActionTrackSetClip = 0x805;
inline constexpr UInt32 kActionSpriteSetMatrix = 0xC00;
inline constexpr UInt32 kActionSpriteSetImageIndex = 0xC01;
inline constexpr UInt32 kActionSpriteSetVisible = 0xC02;
inline constexpr UInt32 kActionSpriteSetLayer = 0xC03;
inline constexpr UInt32 kActionSpriteSetGraphicsMode = 0xC04;
inline constexpr UInt32 kActionSpriteTranslate = 0xC08;
inline constexpr UInt32 kActionSpriteScale = 0xC09;
inline constexpr UInt32 kActionSpriteRotate = 0xC0A;
inline constexpr UInt32 kActionSpriteStretch = 0xC0B;
inline constexpr UInt32 kActionMusicPlayNote = 0x1400;
inline constexpr UInt32 kActionSpriteTrackSetVariable = 0x1C00;
inline constexpr UInt32 kActionGoToURL = 0x1802;
inline constexpr UInt32 kActionSendEvent = 0x1803;
inline constexpr UInt32 kActionDebugStr = 0x1804;
inline constexpr UInt32 kActionPushCurrentTime = 0x1805;
inline constexpr UInt32 kActionPushCurrentTimeWithLabel = 0x1806;
inline constexpr UInt32 kActionPopAndGotoTopTime = 0x1807;
inline constexpr UInt32 kActionPopAndGotoLabeledTime = 0x1808;
inline constexpr UInt32 kActionStatusString = 0x1809;
inline constexpr UInt32 kActionApplicationNumberAndString = 0x2000;
