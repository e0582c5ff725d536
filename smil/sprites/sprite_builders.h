// Authoring routines for sprite movies: images recompressed with a transparent colour (and a mask) for use
// as sprite images, sprite samples with their sprites and shared key-frame images and image groups, and
// wired action atoms (events, actions with parameters and targets, expressions, operands).
//
// A library: nothing in the bundle calls it; sprite authoring programs and the sprite tests do. What each
// routine writes is the stored form the sprite media handler and the action engine read: every number in
// an atom is big-endian. Each routine returns the first failing status of the host call it made and stops
// there (argument errors kErrParam, a missing image kErrAtomNotFound, a missing picture resource
// kErrResNotFound); only SetSpriteData undoes what it wrote. An out atom argument receives the new atom,
// 0 after a failure.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/wired_actions.h"
#include "host/movies/movies.h"
#include "host/sprites/sprites.h"

// ---- Byte order ----
// The atoms stay big-endian in memory, so these change nothing, except that an image description of
// exactly 86 bytes (no colour table after it) with colour table ID 0 gets -1.
void EndianUtils_MatrixRecord_NtoB(MatrixRecord* matrix);
void EndianUtils_RgnHandle_NtoB(RgnHandle region);
void EndianUtils_Float_NtoB(float* value);
void EndianUtils_ImageDescription_BtoN(ImageDescriptionHandle desc);
void EndianUtils_ImageDescription_NtoB(ImageDescriptionHandle desc);

// ---- Recompression with transparency ----

// A draw procedure: message, a rectangle, the world to draw into, the kind of drawing and the caller's
// reference. kSpriteDrawBegin first, kSpriteDrawGetBounds puts the image's bounds in the rectangle,
// kSpriteDrawInto draws the image (kind 'imag') or its mask (kind 'imap') into the world, kSpriteDrawEnd
// last (kind 'err ' after a failure, 0 after success).
using SpriteImageDrawProcPtr = VYStatus (*)(SInt16 message, Rect* rect, GWorldPtr world, OSType kind,
                                            void* refCon);
inline constexpr SInt16 kSpriteDrawBegin = 1;
inline constexpr SInt16 kSpriteDrawEnd = 2;
inline constexpr SInt16 kSpriteDrawGetBounds = 3;
inline constexpr SInt16 kSpriteDrawInto = 4;
inline constexpr OSType kSpriteDrawImage = FourCC("imag");
inline constexpr OSType kSpriteDrawMask = FourCC("imap");
inline constexpr OSType kSpriteDrawFailed = FourCC("err ");

// The procedure's image as a 16-bit Animation ('rle ') frame coded against a frame of the transparent
// colour, so that the pixels of that colour are skipped (drawn as holes). With a mask the frame also
// carries an 8-bit 'imap' map: the procedure's mask drawing with the region (when given) painted black
// over it. transparent and mask may be null. The caller disposes *outDesc and *outData.
VYStatus RecompressWithTransparencyFromProc(SpriteImageDrawProcPtr proc, void* refCon, Boolean maskWanted,
                                          const RGBColor* transparent, RgnHandle mask,
                                          ImageDescriptionHandle* outDesc, Handle* outData);
// A compressed image decompressed into the world; with a mask when a mask region is given.
VYStatus RecompressCompressedImageWithTransparency(ImageDescriptionHandle desc, Handle data,
                                                 const RGBColor* transparent, RgnHandle mask,
                                                 ImageDescriptionHandle* outDesc, Handle* outData);
// A picture drawn into the world without dithering; with a mask when a mask region is given.
VYStatus RecompressPictureWithTransparency(PicHandle picture, const RGBColor* transparent, RgnHandle mask,
                                         ImageDescriptionHandle* outDesc, Handle* outData);
// A picture file: its 512-byte header skipped, the rest read as a picture. kErrParam for a file of 512
// bytes or less. The file is closed on every path.
VYStatus RecompressPictureFileWithTransparency(const FSSpec* file, const RGBColor* transparent, RgnHandle mask,
                                             ImageDescriptionHandle* outDesc, Handle* outData);
// Copies of the data and image description of the first compressed image the picture holds (both stay
// null when it holds none). Always kErrNone.
VYStatus ExtractCompressData(PicHandle picture, Handle* outData, ImageDescriptionHandle* outDesc);

// ---- Sprite samples ----

// Each property given (non-null) is replaced, or inserted when missing, at the root with ID 1: the
// matrix (identity moved to location), visible, layer, image index, graphics mode and name; the children
// of actions are added at the root. After a failure every child of the sprite is removed.
VYStatus SetSpriteData(VYAtomContainer sprite, const Point* location, const SInt16* visible,
                       const SInt16* layer, const SInt16* imageIndex,
                       const ModifierTrackGraphicsModeRecord* graphicsMode, ConstStringPtr name,
                       VYAtomContainer actions);
// A 'sprt' atom of that ID (kErrParam when the sample holds one) with copies of the sprite's atoms.
VYStatus AddSpriteToSample(VYAtomContainer sample, VYAtomContainer sprite, VYAtomID spriteID);
// The sample as one media sample with a 28-byte sample description of zeros; not a sync sample unless
// keyFrame. sampleTime may be null.
VYStatus AddSpriteSampleToMedia(Media media, VYAtomContainer sample, TimeValue duration, Boolean keyFrame,
                                TimeValue* sampleTime);
// The same compressed by the data compressor ('dcom') of that subtype: the 32-bit length of the sample,
// then the compressed bytes; the sample description carries the subtype in its sixth word.
VYStatus AddCompressedSpriteSampleToMedia(Media media, VYAtomContainer sample, TimeValue duration,
                                          Boolean keyFrame, OSType compressorSubType, TimeValue* sampleTime);
// An 'imag' atom (ID imageIndex) in the sample's 'dflt'/'imct' (made when missing) holding 'imda' (the
// description, as long as its size field says, then dataLength bytes of data), 'imrg' (the registration
// point; zeros when null) and, with a name, 'name' (its characters without the length byte).
VYStatus AddCompressedImageToKeyFrameSample(VYAtomContainer sample, ImageDescriptionHandle desc, SInt32 dataLength,
                                            const void* data, SInt16 imageIndex, const FixedPoint* registration,
                                            ConstStringPtr name);
// The 'PICT' resource, recompressed without a mask, added as above.
VYStatus AddPICTImageToKeyFrameSample(VYAtomContainer sample, SInt16 pictID, const RGBColor* transparent,
                                      SInt16 imageIndex, const FixedPoint* registration, ConstStringPtr name);
// The image's description: its 'imda' data cut to the description's own size. kErrAtomNotFound for a
// missing image or data; kErrParam (the handle unchanged) when the size field is below 86 or beyond the
// data.
VYStatus GetImageDescription(VYAtomContainer container, VYAtom images, SInt16 imageIndex, Handle desc);
// The image's group: its 4-byte 'imgr' atom (made when setting; 0 when missing). kErrAtomNotFound for a
// missing image.
VYStatus SetImageGroupID(VYAtomContainer container, VYAtom images, SInt16 imageIndex, SInt32 groupID);
VYStatus GetImageGroupID(VYAtomContainer container, VYAtom images, SInt16 imageIndex, SInt32* groupID);
// Groups the images of 'dflt'/'imct': each image still ungrouped opens the next group, which the later
// images of its codec type join when a decompression sequence for it takes their descriptions as
// equivalent; the last image, still ungrouped, takes a group of its own. kErrNone without images.
VYStatus AssignImageGroupIDsToKeyFrame(VYAtomContainer sample);

// ---- Wired action atoms ----

VYStatus AddVYEventAtom(VYAtomContainer container, VYAtom parent, OSType eventType, VYAtom* eventAtom);
VYStatus AddActionAtom(VYAtomContainer container, VYAtom parent, UInt32 actionCode, VYAtom* actionAtom);
// eventType 0: the action goes directly under parent.
VYStatus AddVYEventAndActionAtoms(VYAtomContainer container, VYAtom parent, OSType eventType, UInt32 actionCode,
                                  VYAtom* actionAtom);
VYStatus AddActionParameterAtom(VYAtomContainer container, VYAtom action, SInt16 parameterIndex, SInt32 size,
                                const void* data, VYAtom* parameterAtom);
VYStatus AddActionParameterOptions(VYAtomContainer container, VYAtom parent, VYAtomID id, SInt32 flags,
                                   SInt32 minimumSize, const void* minimum, SInt32 maximumSize,
                                   const void* maximum);
VYStatus AddTrackNameActionTargetAtom(VYAtomContainer container, VYAtom parent, ConstStringPtr name,
                                      VYAtom* targetAtom);
VYStatus AddTrackIDActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 trackID, VYAtom* targetAtom);
VYStatus AddTrackTypeActionTargetAtom(VYAtomContainer container, VYAtom parent, OSType trackType,
                                      VYAtom* targetAtom);
VYStatus AddTrackIndexActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 trackIndex,
                                       VYAtom* targetAtom);
VYStatus AddSpriteNameActionTargetAtom(VYAtomContainer container, VYAtom parent, ConstStringPtr name,
                                       VYAtom* targetAtom);
VYStatus AddSpriteIDActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt32 spriteID,
                                     VYAtom* targetAtom);
VYStatus AddSpriteIndexActionTargetAtom(VYAtomContainer container, VYAtom parent, SInt16 spriteIndex,
                                        VYAtom* targetAtom);
// target: a string (ConstStringPtr) for 'trna' and 'spna', an SInt32 (OSType for 'trty') for 'trid',
// 'trin', 'trty' and 'spid', an SInt16 for 'spin'. Type 0 writes nothing; other types kErrParam.
VYStatus AddTrackTargetAtom(VYAtomContainer container, VYAtom parent, OSType targetType, const void* target,
                            SInt32 typeIndex);
VYStatus AddSpriteTargetAtom(VYAtomContainer container, VYAtom parent, OSType targetType, const void* target);
VYStatus AddTrackAndSpriteTargetAtoms(VYAtomContainer container, VYAtom parent, OSType trackTargetType,
                                      const void* trackTarget, SInt32 trackTypeIndex, OSType spriteTargetType,
                                      const void* spriteTarget);
VYStatus AddOperandAtom(VYAtomContainer container, VYAtom expression, OSType operandType, SInt16 operandIndex,
                        VYAtomContainer operandContainer, float constantValue);
VYStatus AddVariableOperandAtom(VYAtomContainer container, VYAtom expression, SInt16 operandIndex,
                                OSType trackTargetType, const void* trackTarget, SInt32 trackTypeIndex,
                                SInt32 variableID);
VYStatus AddOperatorAtom(VYAtomContainer container, VYAtom parent, OSType operatorType, VYAtom* operatorAtom);
VYStatus AddExpressionContainerAtomType(VYAtomContainer container, VYAtom parent, VYAtom* expressionAtom);
VYStatus AddConditionalAtom(VYAtomContainer container, VYAtom parent, SInt16 conditionIndex,
                            VYAtom* conditionalAtom);
VYStatus AddActionListAtom(VYAtomContainer container, VYAtom parent, VYAtom* listAtom);

// ---- Action builders ----
// Each writes the event (none for eventType 0) and the action, its parameters from index 1 and its
// targets under the action; actionAtom (may be null) receives the action.

// A track target and a sprite target, as AddTrackTargetAtom and AddSpriteTargetAtom take them.
struct SpriteActionTrackTarget {
    OSType type = 0;
    const void* value = nullptr;
    SInt32 typeIndex = 0;
};
struct SpriteActionSpriteTarget {
    OSType type = 0;
    const void* value = nullptr;
};

// The 32-byte event record an event action sends.
struct SpriteActionEventRecord {
    SInt32 version;
    OSType eventType;
    Point where;
    SInt32 flags;
    SInt32 payloadRefcon;
    SInt32 param1;
    SInt32 param2;
    SInt32 param3;
};

VYStatus AddMovieSetVolumeAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 volume, VYAtom* action);
VYStatus AddMovieSetRateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed rate, VYAtom* action);
VYStatus AddMovieSetLoopingFlagsAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 flags,
                                       VYAtom* action);
VYStatus AddMovieGoToTimeAction(VYAtomContainer c, VYAtom parent, OSType event, TimeValue time, VYAtom* action);
VYStatus AddMovieGoToTimeByNameAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr name,
                                      VYAtom* action);
VYStatus AddMovieGoToBeginningAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddMovieGoToEndAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddMovieStepForwardAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddMovieStepBackwardAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddMovieSetSelectionAction(VYAtomContainer c, VYAtom parent, OSType event, TimeValue start,
                                    TimeValue end, VYAtom* action);
VYStatus AddMovieSetSelectionByNameAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr start,
                                          ConstStringPtr end, VYAtom* action);
VYStatus AddMoviePlaySelectionAction(VYAtomContainer c, VYAtom parent, OSType event, Boolean selectionOnly,
                                     VYAtom* action);
VYStatus AddMovieSetLanguage(VYAtomContainer c, VYAtom parent, OSType event, SInt32 language, VYAtom* action);
VYStatus AddTrackSetVolumeAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 volume,
                                 const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddTrackSetBalanceAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 balance,
                                  const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddTrackSetEnabledAction(VYAtomContainer c, VYAtom parent, OSType event, Boolean enabled,
                                  const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddTrackSetMatrixAction(VYAtomContainer c, VYAtom parent, OSType event, const MatrixRecord* matrix,
                                 const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddTrackSetLayerAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 layer,
                                const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddTrackSetClipAction(VYAtomContainer c, VYAtom parent, OSType event, RgnHandle clip,
                               const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddSpriteSetMatrixAction(VYAtomContainer c, VYAtom parent, OSType event, const MatrixRecord* matrix,
                                  const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                  VYAtom* action);
VYStatus AddSpriteSetImageIndexAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 imageIndex,
                                      const SpriteActionTrackTarget& track,
                                      const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddSpriteSetVisibleAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 visible,
                                   const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                   VYAtom* action);
VYStatus AddSpriteSetLayerAction(VYAtomContainer c, VYAtom parent, OSType event, SInt16 layer,
                                 const SpriteActionTrackTarget& track, const SpriteActionSpriteTarget& sprite,
                                 VYAtom* action);
VYStatus AddSpriteSetGraphicsModeAction(VYAtomContainer c, VYAtom parent, OSType event,
                                        const ModifierTrackGraphicsModeRecord* mode,
                                        const SpriteActionTrackTarget& track,
                                        const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddSpriteTranslateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed x, Fixed y,
                                  Boolean isRelative, const SpriteActionTrackTarget& track,
                                  const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddSpriteScaleAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed xScale, Fixed yScale,
                              Fixed x, Fixed y, Boolean isRelative, const SpriteActionTrackTarget& track,
                              const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddSpriteRotateAction(VYAtomContainer c, VYAtom parent, OSType event, Fixed degrees, Fixed x, Fixed y,
                               Boolean isRelative, const SpriteActionTrackTarget& track,
                               const SpriteActionSpriteTarget& sprite, VYAtom* action);
// The four corners (x, y of each, in order) the sprite is stretched to.
VYStatus AddSpriteStretchAction(VYAtomContainer c, VYAtom parent, OSType event, const FixedPoint corners[4],
                                Boolean isRelative, const SpriteActionTrackTarget& track,
                                const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddMusicPlayNoteAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 sampleDescIndex,
                                SInt32 partNumber, SInt32 delay, SInt32 pitch, SInt32 velocity,
                                const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddSpriteTrackSetVariableAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 variableID,
                                         float value, const SpriteActionTrackTarget& track, VYAtom* action);
VYStatus AddGoToURLAction(VYAtomContainer c, VYAtom parent, OSType event, Handle url, VYAtom* action);
// Parameter 1 holds the receiver's targets; parameter 2 the event record.
VYStatus AddSendVYEventAction(VYAtomContainer c, VYAtom parent, OSType event,
                              const SpriteActionEventRecord* record, const SpriteActionTrackTarget& track,
                              const SpriteActionSpriteTarget& sprite, VYAtom* action);
VYStatus AddDebugStrAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr text, VYAtom* action);
VYStatus AddPushCurrentTimeAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddPushCurrentTimeWithLabelAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr label,
                                           VYAtom* action);
VYStatus AddPopAndGotoTopTimeAction(VYAtomContainer c, VYAtom parent, OSType event, VYAtom* action);
VYStatus AddPopAndGotoLabeledTimeAction(VYAtomContainer c, VYAtom parent, OSType event, ConstStringPtr label,
                                        VYAtom* action);
VYStatus AddApplicationNumberAndStringAction(VYAtomContainer c, VYAtom parent, OSType event, SInt32 number,
                                             ConstStringPtr text, VYAtom* action);
