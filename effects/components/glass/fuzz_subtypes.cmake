# The glass effect through the image compression manager: glass sprites and other data.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "glass=vgls")
