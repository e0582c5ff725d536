// The bundle's components in the order they register. Each registration row lives beside its
// component, in the component's main file; this list only orders them, and the order is what
// finding a component by type and subtype (the first match wins) relies on.
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/capturefile/capture_file_dh.h"
#include "SeqGrab/grabber/seqgrab.h"
#include "SeqGrab/panels/source/sg_source_panel.h"
#include "SeqGrab/panels/sound/sg_sound_panels.h"
#include "SeqGrab/sound/sg_sound.h"
#include "SeqGrab/text/sg_text.h"
#include "SeqGrab/VideoImagePanel/video_image_panel.h"
#include "SeqGrab/video/sg_video.h"
#include "audio/mp3/mp3_decompressor.h"
#include "audio/mp3/mp3_importer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/soundcomponents/qdesign_components.h"
#include "audio/soundcomponents/sound_components.h"
#include "bundle/bundle.h"
#include "bundle/still_images.h"
#include "controller/none/no_controller.h"
#include "controller/standard/std_controller.h"
#include "codecs/base/icb/codec_base.h"
#include "codecs/base/raw/raw_codec.h"
#include "codecs/base/transfer/blitter.h"
#include "codecs/base/transfer/scaling_codec.h"
#include "codecs/base/transfer/yuv410_codec.h"
#include "codecs/base/transfer/yuv420_codec.h"
#include "codecs/base/transfer/yuv422_codec.h"
#include "codecs/base/videooutput/base_video_output.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "codecs/data/zlib/zlib_codec.h"
#include "codecs/h264/component/jvt_front.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "codecs/image/bmp/bmp_compressor.h"
#include "codecs/image/bmp/bmp_decompressor.h"
#include "codecs/image/flashpix/fpx_decompressor.h"
#include "codecs/image/flashpix/fpx_importer.h"
#include "codecs/image/fli/flc_decompressor.h"
#include "codecs/image/gif/gif_decompressor.h"
#include "codecs/image/animation/animation_compressor.h"
#include "codecs/image/animation/animation_decompressor.h"
#include "codecs/image/componentvideo/yuv2_codec.h"
#include "codecs/image/codebook/codebook_compressor.h"
#include "codecs/image/codebook/codebook_decompressor.h"
#include "codecs/image/graphics/graphics_compressor.h"
#include "codecs/image/graphics/graphics_decompressor.h"
#include "codecs/image/msvideo1/msvc_decompressor.h"
#include "codecs/image/h26x/h261/h261_decompressor.h"
#include "codecs/image/paint/paint_codec.h"
#include "codecs/image/photocd/photocd_decompressor.h"
#include "codecs/image/photoshop/photoshop_compressor.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "codecs/image/picture/picture_codec.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"
#include "codecs/image/png/png_compressor.h"
#include "codecs/image/png/png_decompressor.h"
#include "codecs/image/dv/dv_compressor.h"
#include "codecs/image/dv/dv_decompressor.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "codecs/image/h26x/h263/h263_decompressor.h"
#include "codecs/image/rpza/rpza_compressor.h"
#include "codecs/image/rpza/rpza_decompressor.h"
#include "codecs/image/sgi/sgi_decompressor.h"
#include "codecs/image/sorenson/sv1_compressor.h"
#include "codecs/image/sorenson/sv1_decompressor.h"
#include "codecs/image/sorenson/sv3_decompressor.h"
#include "codecs/image/targa/targa_compressor.h"
#include "codecs/image/targa/targa_decompressor.h"
#include "codecs/image/tiff/tiff_compressor.h"
#include "codecs/image/tiff/tiff_decompressor.h"
#include "codecs/jpeg/jpeg_compressor.h"
#include "codecs/jpeg/jpeg_decompressor.h"
#include "codecs/jpeg2000/jp2_compressor.h"
#include "codecs/jpeg2000/jp2_decompressor.h"
#include "compression/audio/std_audio_compression.h"
#include "compression/image/std_image_compression.h"
#include "compression/progress/std_progress.h"
#include "compression/sound/std_sound_compression.h"
#include "compression/video/std_video_compression.h"
#include "compression/transcoders/transcoders.h"
#include "datahandlers/clocks/clocks.h"
#include "effects/base/generic_effect.h"
#include "effects/path/codec/path_codec.h"
#include "effects/blitters/blend/blend_blitter.h"
#include "effects/blitters/chroma/chroma_blitter.h"
#include "effects/blitters/mask/mask_blitter.h"
#include "effects/blitters/matte/matte_blitter.h"
#include "effects/components/alpha/alpha_effects.h"
#include "effects/components/brightness/brightness_effect.h"
#include "effects/components/channel/channel_effect.h"
#include "effects/components/colourbalance/colourbalance_effect.h"
#include "effects/components/colourprofile/colourprofile_effect.h"
#include "effects/components/convolve/convolve_effect.h"
#include "effects/components/chromakey/chromakey_effect.h"
#include "effects/components/cloud/cloud_effect.h"
#include "effects/components/fire/fire_effect.h"
#include "effects/components/glass/glass_effect.h"
#include "effects/components/dissolve/dissolve_effect.h"
#include "effects/components/filmnoise/filmnoise_effect.h"
#include "effects/components/matte/matte_effect.h"
#include "effects/components/pushslide/pushslide_effect.h"
#include "effects/components/implode/implode_effect.h"
#include "effects/components/lensflare/lensflare_effect.h"
#include "effects/components/ripple/ripple_effect.h"
#include "effects/components/smpte/smpte_effect.h"
#include "effects/components/zoom/zoom_effect.h"
#include "export/classicsound/classic_movie.h"
#include "export/formats/avi/avi_exporter.h"
#include "export/formats/dv/dv_exporter.h"
#include "export/formats/flc/flc_exporter.h"
#include "export/formats/imagesequence/imagesequence_exporter.h"
#include "export/graphics/base/graphics_export_base.h"
#include "export/graphics/bmp/bmp_exporter.h"
#include "export/graphics/jfif/jfif_exporter.h"
#include "export/graphics/jp2/jp2_exporter.h"
#include "export/graphics/paint/paint_exporter.h"
#include "export/graphics/photoshop/photoshop_exporter.h"
#include "export/graphics/pict/pict_exporter.h"
#include "export/graphics/png/png_exporter.h"
#include "export/graphics/sgi/sgi_exporter.h"
#include "export/graphics/targa/targa_exporter.h"
#include "export/graphics/tiff/tiff_exporter.h"
#include "export/graphics/vyif/vyif_exporter.h"
#include "export/formats/stillframe/stillframe_exporters.h"
#include "export/formats/sound/classic/spit_sound_classic.h"
#include "export/formats/text/text_exporter.h"
#include "export/formats/sound/spit_sound.h"
#include "export/mpeg4/mp4_exporter.h"
#include "export/session/export_session.h"
#include "export/spit/spit_movie.h"
#include "datahandlers/file/scheduled_file_dh.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/net/net_data_handler.h"
#include "datahandlers/readscheduler/sdh_data_handler.h"
#include "flash/handler/flash_handler.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/audio/audio_units.h"
#include "host/capture/caption_decoder.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/midi/virtual_midi.h"
#include "host/music/synth_unit.h"
#include "host/components/bundles.h"
#include "host/core/status.h"
#include "host/settings/host_init.h"
#include "host/sound/audio_decoders.h"
#include "host/movies/text_import_settings.h"
#include "media/generic/generic_globals.h"
#include "music/mediahandler/music_media_component.h"
#include "music/midifile/export/midi_exporter.h"
#include "music/midifile/import/midi_importer.h"
#include "music/noteallocator/note_allocator_component.h"
#include "music/soundexport/music_sound_exporter.h"
#include "music/synth/soft_synth.h"
#include "music/tuneplayer/tune_player_component.h"
#include "media/sound/classic/classic_sound.h"
#include "media/sound/sound_media.h"
#include "media/sprite/sprite_media.h"
#include "media/movie/movie_media.h"
#include "media/stmedia/stmedia_globals.h"
#include "media/captions/caption_media.h"
#include "media/text/decompressor/text_decompressor.h"
#include "media/text/text_media.h"
#include "media/timecode/timecode_handler.h"
#include "media/tween/components/tween_components.h"
#include "media/tween/tween_handler.h"
#include "media/video/video_media.h"
#include "render/audio/audio_context_base.h"
#include "render/visual/visual_components.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed.h"
#include "misc/fullscreen/fullscreen.h"
#include "misc/install/file_install_action.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/plugin_helper.h"
#include "misc/preview/preview_components.h"
#include "misc/skin/skin_media.h"
#include "misc/stubs/stub_components.h"
#include "smil/importer/smil_import.h"
#include "smil/xml/xml_parser.h"

std::span<const ComponentRegistration> VistrelBundleComponents() {
    // Built on first use, from the rows each component's own file defines.
    static const std::vector<ComponentRegistration> table = {
        // Clocks. The microsecond clock comes first: clocks that leave their callbacks to
        // another open the first linear clock with callbacks.
        kMicroClockRegistration,
        kTickClockRegistration,
        kSonorelClockRegistration,
        kAudioSampleClockRegistration,
        kSoundClockRegistration,
        kCodecClockRegistration,
        // File data handlers; the file-URL handler comes before the data-URL one, so the
        // default 'url ' handler is the one for files.
        kScheduledFileAliasDataHandlerRegistration,
        kScheduledFileURLDataHandlerRegistration,
        // Data handlers that serve data held in memory.
        kHandleDataHandlerRegistration,
        kDataURLDataHandlerRegistration,
        kResourceDataHandlerRegistration,
        kPointerDataHandlerRegistration,
        kNullDataHandlerRegistration,
        // The second file handler comes after the first, so finding a handler for a file
        // picks the cached one; a client that wants reads through the read-scheduler
        // thread asks for the next one.
        kReadSchedulerAliasDataHandlerRegistration,
        kReadSchedulerURLDataHandlerRegistration,
        // The capture-file data handler after the file data handlers, which answer reads first: it
        // reads nothing, and only it answers the sequence grabber's look-up for a writer (0x140).
        kCaptureFileDataHandlerRegistration,
        // The sequence grabber, its video channel, its text channel and its audio channel.
        kSeqGrabRegistration,
        kSGVideoChannelRegistration,
        kSGTextChannelRegistration,
        kSGTextPanelRegistration,
        kSGAudioChannelRegistration,
        kSGSoundChannelRegistration,
        kSGSamplePanelRegistration,
        kSGCompressionPanelRegistration,
        kSGVideoSourcePanelRegistration,
        kSGSoundSourcePanelRegistration,
        kSGAudioSourcePanelRegistration,
        // The video channel's image-adjustment panels, one per feature group.
        kVideoImagePanelRegistration,
        kVideoColourPanelRegistration,
        kVideoMechanicsPanelRegistration,
        kVideoTriggerPanelRegistration,
        // The network data handler after every file and "data:" one: it answers only network URLs.
        kNetDataHandlerRegistration,
        // The image codec base every image decompressor opens below itself.
        kImageCodecBaseRegistration,
        // The vector path codec (on the image codec base), which the SMPTE wipes and the path tweens use.
        kPathCodecRegistration,
        // The base every effect opens below itself, then the effects.
        kGenericEffectRegistration,
        kChannelEffectRegistration,
        kBlendBlitterRegistration,
        kChromaBlitterRegistration,
        kDissolveEffectRegistration,
        kChromaKeyEffectRegistration,
        kMatteBlitterRegistration,
        kMaskBlitterRegistration,
        kMatteEffectRegistration,
        kSMPTEEdgeWipesRegistration,
        kSMPTEShapeWipesRegistration,
        kSMPTEMatrixWipesRegistration,
        kSMPTEAllWipesRegistration,
        kPushEffectRegistration,
        kSlideEffectRegistration,
        kZoomEffectRegistration,
        kRippleEffectRegistration,
        kCloudEffectRegistration,
        kFireEffectRegistration,
        kGlassEffectRegistration,
        kImplodeEffectRegistration,
        kExplodeEffectRegistration,
        kTravMatteEffectRegistration,
        kHSVBalanceEffectRegistration,
        kRGBBalanceEffectRegistration,
        kSolarizeEffectRegistration,
        kTintEffectRegistration,
        kBrightnessEffectRegistration,
        kLensFlareEffectRegistration,
        kColourProfileEffectRegistration,
        kAlphaGainEffectRegistration,
        kAlphaCompositorEffectRegistration,
        kFilmNoiseEffectRegistration,
        kEmbossEffectRegistration,
        kEdgeEffectRegistration,
        kGeneralKernelEffectRegistration,
        kSharpenEffectRegistration,
        kBlurEffectRegistration,
        // Transfer codecs.
        kBlitterCodecRegistration,
        kScalingCodecRegistration,
        kYUV410CodecRegistration,
        kYUV420CodecRegistration,
        kJ420CodecRegistration,
        kYUVSCodecRegistration,
        kYUVUCodecRegistration,
        k2VUYCodecRegistration,
        // The raw codec: decompressors, then compressors, of 'raw ' and the four-char formats.
        kRawCodecRegistrations[0],
        kRawCodecRegistrations[1],
        kRawCodecRegistrations[2],
        kRawCodecRegistrations[3],
        kRawCodecRegistrations[4],
        kRawCodecRegistrations[5],
        kRawCodecRegistrations[6],
        kRawCodecRegistrations[7],
        kRawCodecRegistrations[8],
        kRawCodecRegistrations[9],
        // Still-image codecs.
        kBMPDecompressorRegistration,
        kBMPCompressorRegistration,
        kGIFDecompressorRegistration,
        kPNGDecompressorRegistration,
        kPNGCompressorRegistration,
        kTargaDecompressorRegistration,
        kTargaCompressorRegistration,
        kSGIDecompressorRegistration,
        kPhotoshopDecompressorRegistration,
        kPhotoshopCompressorRegistration,
        kPaintDecompressorRegistration,
        kPaintCompressorRegistration,
        kPictureDecompressorRegistration,
        kPhotoCDDecompressorRegistration,
        kTIFFDecompressorRegistration,
        kTIFFCompressorRegistration,
        // Animation codecs.
        kRPZADecompressorRegistration,
        kRPZACompressorRegistration,
        kMSVCDecompressorRegistration,
        kH261DecompressorRegistration,
        kH261CompressorRegistration,
        kFLCDecompressorRegistration,
        // Classic video codecs.
        kSMCDecompressorRegistration,
        kSMCCompressorRegistration,
        kVQDecompressorRegistration,
        kVQCompressorRegistration,
        kRLEDecompressorRegistration,
        kRLECompressorRegistration,
        kComponentVideoRegistrations[0],
        kComponentVideoRegistrations[1],
        kSV2DecoRegistration,
        kSV3DecoRegistration,
        kSVCRegistration,
        // Pixel-format codecs: CMYK, the four sixteen-deep formats, r408 and v408, and the transfer
        // decompressor of 32-bit ARGB rows into '2vuy'.
        kCMYKCodecRegistration,
        kSixteenDeepRegistrations[0],
        kSixteenDeepRegistrations[1],
        kSixteenDeepRegistrations[2],
        kSixteenDeepRegistrations[3],
        kR408CodecRegistration,
        kV408CodecRegistration,
        kRGBToYUVCodecRegistration,
        // JPEG decompressors.
        kJPEGDecompressorRegistrations[0],
        kJPEGDecompressorRegistrations[1],
        kJPEGDecompressorRegistrations[2],
        kJPEGDecompressorRegistrations[3],
        kJPEGDecompressorRegistrations[4],
        // JPEG compressors.
        kJPEGCompressorRegistrations[0],
        kJPEGCompressorRegistrations[1],
        kJPEGCompressorRegistrations[2],
        // H.263 decompressor and compressor.
        kH263DecompressorRegistration,
        kH263CompressorRegistration,
        // DV decompressors: 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'.
        kDVCDecompressorRegistrations[0],
        kDVCDecompressorRegistrations[1],
        kDVCDecompressorRegistrations[2],
        kDVCDecompressorRegistrations[3],
        kDVCDecompressorRegistrations[4],
        // DV compressors: the same five systems.
        kDVCCompressorRegistrations[0],
        kDVCCompressorRegistrations[1],
        kDVCCompressorRegistrations[2],
        kDVCCompressorRegistrations[3],
        kDVCCompressorRegistrations[4],
        // JPEG 2000 decompressor and compressor.
        kJP2DecompressorRegistration,
        kJP2CompressorRegistration,
        // FlashPix decompressor: the FlashPix importer's 'fpix' descriptions.
        kFPXDecompressorRegistration,
        // FlashPix graphics importer, on the host's generic importer.
        kFPXGraphicsImporterRegistration,
        // H.264 decompressor: length-prefixed ('avc1') and start-code ('h264') samples.
        kH264DecompressorRegistrations[0],
        kH264DecompressorRegistrations[1],
        // H.264 compressor over the encoder library.
        kAVCCompressorRegistration,
        // Data codecs.
        kZlibDecompressorRegistration,
        kZlibCompressorRegistration,
        kMLZDecompressorRegistration,
        kMLZCompressorRegistration,
        // The base of the video output components.
        kBaseVideoOutputRegistration,
        // The media handler bases: the sample-table base, then the generic one that opens it.
        kSTMediaRegistration,
        kGenericMediaHandlerRegistration,
        // Media handlers of their own media types.
        kSoundMediaHandlerRegistration,
        // The classic sound media handler, which the sound media handler opens as its override.
        kClassicSoundMediaHandlerRegistration,
        kVideo1MediaHandlerRegistration,
        kVideo2MediaHandlerRegistration,
        kTimeCodeMediaHandlerRegistration,
        kTimeCode64MediaHandlerRegistration,
        kTweenMediaHandlerRegistration,
        kFlashMediaHandlerRegistration,
        kTextMediaHandlerRegistration,
        // The decompressor that draws the text media handler's frames (codec type 'text').
        kTextDecompressorRegistration,
        kSpriteMediaHandlerRegistration,
        kMovieMediaHandlerRegistration,
        // Closed captions ('clcp') and subtitles ('sbtl').
        kClosedCaptionMediaHandlerRegistration,
        kSubtitleMediaHandlerRegistration,
        // Skin tracks: an index from selector to sample, on the generic base.
        kSkinMediaHandlerRegistration,
        // Tween components: the values of tweens the host's tween services do not evaluate.
        kListTweenRegistration,
        kMultiMatrixTweenRegistration,
        kPolygonTweenRegistration,
        kSpinTweenRegistration,
        kPathTweenRegistrations[0],
        kPathTweenRegistrations[1],
        kPathTweenRegistrations[2],
        kPathTweenRegistrations[3],
        kPathTweenRegistrations[4],
        kPathTweenRegistrations[5],
        // The audio context engine.
        kAudioContextChannelRegistration,
        // Visual contexts and visual units: the bases before the units that open them.
        kBaseVisualContextRegistration,
        kPixelBufferVisualContextRegistration,
        kOpenGLTextureVisualContextRegistration,
        kBaseVisualUnitRegistration,
        kImageQueueUnitRegistration,
        kOffscreenImageQueueUnitRegistration,
        kVisualAdjustmentUnitRegistration,
        kDeInterlaceUnitRegistration,
        kVisualCompositorUnitRegistration,
        // Sound decompressors, by compressed format.
        kMSADPCMDecompressorRegistration,
        kIMAADPCMDecompressorRegistration,
        kDVAudioDecompressorRegistration,
        kDVAudioVariantDecompressorRegistration,
        kMp3DecompressorRegistration,
        kMp3InWaveDecompressorRegistration,
        kPureVoiceDecompressorRegistration,
        // Sound compressors, by compressed format.
        kPureVoiceCompressorRegistration,
        // Movie importers, by file-name extension.
        kMp3ImporterRegistration,
        kQCPImporterRegistration,
        kSMILImporterRegistration,
        kM3UImporterRegistration,
        kMediaLinkImporterRegistration,
        // Components that do no work: the null component and the Quiverly stub.
        kNullComponentRegistration,
        kQuiverlyComponentRegistration,
        // The MIME-preferences updater of the Internet configuration's mapping table.
        misc::kICUpdaterRegistration,
        // The browser plug-in's MIME helper: the MIME preferences, their listings and lookups.
        misc::kPluginHelperRegistration,
        // Install actions: the file install action, and the component install action built on it.
        misc::kFileInstallActionRegistration,
        misc::kThingInstallActionRegistration,
        // The full-screen presentation of one movie through its controller.
        kFullScreenPresentationRegistration,
        // Previews, by file type.
        kQCPPreviewRegistration,
        // The picture preview (the PICS preview opens it by its subtype), the movie and PICS previews,
        // and the image-file preview under each still file type a graphics importer reads.
        kPicturePreviewRegistration,
        kMoviePreviewRegistration,
        kPICSPreviewRegistration,
        kImagePreviewRegistrations[0],
        kImagePreviewRegistrations[1],
        kImagePreviewRegistrations[2],
        kImagePreviewRegistrations[3],
        kImagePreviewRegistrations[4],
        kImagePreviewRegistrations[5],
        kImagePreviewRegistrations[6],
        kImagePreviewRegistrations[7],
        kImagePreviewRegistrations[8],
        kImagePreviewRegistrations[9],
        kImagePreviewRegistrations[10],
        kImagePreviewRegistrations[11],
        // The standard compression components (the video component opens the image component),
        // then the image component as a capture settings panel.
        kStdImageCompressionRegistration,
        kStdVideoCompressionRegistration,
        kStdAudioCompressionRegistration,
        kStdSoundCompressionRegistration,
        // The standard progress dialog, which the host's default progress display opens.
        kStdProgressRegistration,
        kStdImageCompressionPanelRegistration,
        // Image transcoders, found by source type (subtype) and destination type (manufacturer).
        kMJPEGATOBTranscoderRegistration,
        kMJPEGBTOATranscoderRegistration,
        kRawToWRAWTranscoderRegistration,
        kWRAWToRawTranscoderRegistration,
        // Text transcoders ('txtc'), found the same way: text to 3GPP timed text and back.
        kTextToTx3gTranscoderRegistration,
        kTx3gToTextTranscoderRegistration,
        // Movie exporters: the standard one, which the format exporters open as their helper.
        kSpitMovieRegistration,
        kSpitAVIRegistration,
        kSpitFLCRegistration,
        kSpitDVCRegistration,
        kSpitBMPRegistration,
        kSpitPictureRegistration,
        kSpitImageSequenceRegistration,
        // The graphics exporter base, which every graphics exporter opens (never offered as a format).
        kGraphicsExportBaseRegistration,
        // The format graphics exporters, each on its own base.
        kBMPGraphicsExporterRegistration,
        kJFIFGraphicsExporterRegistration,
        kJP2GraphicsExporterRegistration,
        kOrvanePaintGraphicsExporterRegistration,
        kPhotoshopGraphicsExporterRegistration,
        kPICTGraphicsExporterRegistration,
        kPNGGraphicsExporterRegistration,
        kSGIGraphicsExporterRegistration,
        kTargaGraphicsExporterRegistration,
        kTIFFGraphicsExporterRegistration,
        kVistrelImageGraphicsExporterRegistration,
        kSpitTextRegistration,
        // The media-link exporter: a link file naming the movie, no media copied.
        kMediaLinkExporterRegistration,
        // The MPEG-4 exporter: its own source procedures over the export engine.
        kSpitMP4Registration,
        // The sound file exporters, one a file type.
        kSpitSoundAIFFRegistration,
        kSpitSoundWAVERegistration,
        kSpitSoundULAWRegistration,
        kSpitSoundSfilRegistration,
        kSpitSoundSndRegistration,
        // Their classic-sound twins ('spt1'), which they hand their calls to on the classic path.
        kSpitSoundSoundMgrAIFFRegistration,
        kSpitSoundSoundMgrWAVERegistration,
        kSpitSoundSoundMgrULAWRegistration,
        kSpitSoundSoundMgrSfilRegistration,
        kSpitSoundSoundMgrSndRegistration,
        // The standard movie exporter's classic-sound twin ('spt1'/'MooV'), which it hands its calls
        // to on the classic path.
        kSpitMovieSoundMgrRegistration,
        // The movie export session, which drives the exporters above.
        kMovieExportSessionRegistration,
        // QDesign Music decompressors, over the host's QDesign kit; they register only with a
        // sound manager of version 3 or later.
        kQDMCDecoderRegistration,
        kQDM2DecoderRegistration,
        // The XML parser, which the SMIL importer, the effect reader and the media-link importer open.
        kXMLParserRegistration,
        // Movie controllers: the standard one first, which NewMovieController finds by its subtype,
        // and the one without an interface, which opens it.
        kStdControllerRegistration,
        kNoControllerRegistration,
        // The software synthesizer, the music component the note allocator and the music-to-sound
        // exporter play through.
        kSoftSynthRegistration,
        // The note allocator: the registry of music devices the players play on.
        kNoteAllocatorRegistration,
        // The tune player, which plays tunes through its own note allocator instance.
        kTunePlayerRegistration,
        // The Standard MIDI file importer, one dispatch under each extension's subtype.
        kMIDIImporterRegistration,
        kMIDIImporterMIDIRegistration,
        kMIDIImporterSMFRegistration,
        kMIDIImporterKaraokeRegistration,
        // The Standard MIDI file exporter, and the music-to-sound exporter built on it.
        kMIDIExporterRegistration,
        kMusicSoundExporterRegistration,
        // The music media handler: music tracks played through tune players.
        kMusicMediaHandlerRegistration,
    };
    return table;
}

VYStatus VistrelRegisterBundleComponents() {
    // Components that find their own entry points by name look the bundle's executable up by it.
    static const char kAnchor = 0;
    if (VYStatus err = VYRegisterBundle(kVYMainBundleIdentifier, &kAnchor)) return err;
    for (const ComponentRegistration& registration : VistrelBundleComponents()) {
        VYStatus err = kErrNone;
        // A component that declines in its Register call is left out; that is no error.
        if (!RegisterComponentWithEntry(registration, &err) && err) return err;
    }
    return kErrNone;
}

VYStatus VistrelInitialize() {
    // The host's own audio decoders and audio units come first, so the bundle finds them by type.
    if (VYStatus err = VYRegisterHostAudioDecoders()) return err;
    if (VYStatus err = VYRegisterHostAudioUnits()) return err;
    if (VYStatus err = VYRegisterHostMusicUnits()) return err;
    // The host's MIDI components, whose ports the note allocator sends MIDI out of.
    if (VYStatus err = VYRegisterHostMIDIComponents()) return err;
    // The virtual closed-caption decoder, which the text channel opens.
    if (VYStatus err = VYRegisterHostCaptionDecoders()) return err;
    // A video digitizer for each video input device, now and as devices come and go; the video
    // channel opens them.
    if (VYStatus err = VYRegisterVideoDigitizers()) return err;
    // The host's graphics importers likewise; they describe PNG files as the PNG decompressor takes them.
    VYSetPNGStillDescriber(VistrelDescribePNGFile);
    if (VYStatus err = VYRegisterHostGraphicsImporters()) return err;
    // The host's text importer, the text settings the MIDI importer's lyric tracks take.
    if (VYStatus err = VYRegisterHostTextImporter()) return err;
    return VYHostInitialize(VistrelRegisterBundleComponents);
}
