# The animation decompressor, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "rle=rle ")
