# The paint decompressor, driven through the image compression manager: the 720 packed rows are its data.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "paint=opnt")
