# Decompressor subtypes the generic codec fuzz target is built for: NAME=FOURCC gives
# the program codec_NAME_fuzz. Codec families add theirs in a fuzz_subtypes.cmake beside
# their sources (see fuzz/codecs/codec_fuzz.h). '2vuy' stands here until a codec takes it over.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "2vuy=2vuy")
