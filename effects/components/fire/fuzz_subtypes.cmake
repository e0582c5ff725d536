# The fire effect through the image compression manager: effect descriptions and other data.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "fire=vfir")
