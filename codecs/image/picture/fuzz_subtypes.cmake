# The picture-data decompressor, driven through the image compression manager: the picture is its data.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "picture=pwrw")
