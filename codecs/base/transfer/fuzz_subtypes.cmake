# The blitter, driven through the image compression manager's decompression sequences.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "blit=blit")
