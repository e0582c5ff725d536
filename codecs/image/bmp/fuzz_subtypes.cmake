#The BMP decompressor, driven through the image compression manager; its inputs carry the 'bmp ',
#'bmp1' and 'bmp2' extensions among their atoms.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "bmp=WRLE")
