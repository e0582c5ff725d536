# The vector path codec through the image compression manager (the generic codec fuzz target).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "path=path")
