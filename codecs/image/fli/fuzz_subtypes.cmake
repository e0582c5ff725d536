#The FLC decompressor, driven through the image compression manager (one FLI/FLC frame, depth 24).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "flc=flc ")
