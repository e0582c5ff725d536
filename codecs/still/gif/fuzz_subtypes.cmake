#The GIF decompressor, driven through the image compression manager: whole files and frames without the
#file header.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "gif=gif ")
