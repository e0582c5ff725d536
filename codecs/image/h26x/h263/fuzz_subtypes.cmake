# The H.263 decompressor, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "h263=h263")
