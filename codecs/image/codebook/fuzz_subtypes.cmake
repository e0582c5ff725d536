# The codebook video decompressor, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "cvid=cvid")
