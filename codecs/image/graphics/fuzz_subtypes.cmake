# The graphics decompressor, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "smc=smc ")
