# The component video decompressor, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "yuv2=yuv2")
