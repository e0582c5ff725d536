# Decompressor subtypes the generic codec fuzz target is built for: NAME=FOURCC gives
# the program codec_NAME_fuzz. Codec families add theirs in a fuzz_subtypes.cmake beside
# their sources (see fuzz/codecs/codec_fuzz.h). The uncompressed formats stand here until
# the raw codec takes them over.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "raw=raw " "2vuy=2vuy")
