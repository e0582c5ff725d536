#The Targa decompressor, driven through the image compression manager: the whole Targa file is its data.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "targa=tga ")
