#The TIFF decompressor, driven through the image compression manager: whole TIFF files, with the
#'tile', 'strp', 'plnr', 'cspc' and 'indx' extensions among their atoms.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "tiff=tiff")
