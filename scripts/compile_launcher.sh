#!/bin/sh
# The compiler launcher of the clang tree: every compile through ccache, answered from the cache in
# any clone of the project, wherever it was cloned.
#
# A clang precompiled header names the absolute path of every file it was made from, so neither it
# nor its bytes' hash can be shared between two clones. So:
# - a precompiled header is made in each tree (its cache key holds the tree's folder), and beside it
#   the compile writes NAME.pch.sum: a hash of everything the header holds but the folder (the
#   compiler's version, its flags with the folder taken out, the header preprocessed with its macro
#   definitions);
# - the sources that use it name it by `-include HEADER` (clang finds HEADER.pch beside it), and
#   ccache, told to (CCACHE_PCH_EXTSUM), keys them on the .sum in place of the .pch.
# A header change changes what the preprocessor gives, so it changes the .sum; flags and macros that
# reach the header are in it too.
set -eu

export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_PCH_EXTSUM=1

making_pch=0
for arg in "$@"; do
  [ "$arg" = "-emit-pch" ] && making_pch=1
done
[ "$making_pch" = 1 ] || exec ccache "$@"

# The output (-o), from the arguments.
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
[ -n "$out" ] || { echo "compile_launcher: a precompiled header without -o" >&2; exit 2; }
case "$out" in /*) ;; *) out=$PWD/$out ;; esac

# The folder goes into this compile's cache key (a file ccache hashes), so a header made in another
# clone is never handed to this one.
folder_file=$out.folder
pwd -P > "$folder_file.tmp" && mv -f "$folder_file.tmp" "$folder_file"
CCACHE_EXTRAFILES=$folder_file ccache "$@"

# The preprocessor's view of the header: the same arguments without the output, the dependency file
# and the precompiling itself.
compiler=$1
shift
set -- "$@" END
skip=0
for arg in "$@"; do
  if [ "$arg" = END ]; then
    shift
    break
  fi
  shift
  if [ "$skip" = 1 ]; then skip=0; continue; fi
  case "$arg" in
    -o|-MF|-MT|-MQ) skip=1; continue ;;
    -MD|-MMD|-c|-emit-pch) continue ;;
  esac
  set -- "$@" "$arg"
done
# `-Xclang -emit-pch` left a lone -Xclang behind it: drop a -Xclang that precedes -Xclang or ends.
set -- "$@" END
prev=
for arg in "$@"; do
  if [ "$arg" = END ]; then
    shift
    [ "$prev" = "-Xclang" ] || [ -z "$prev" ] || set -- "$@" "$prev"
    break
  fi
  shift
  if [ -n "$prev" ] && ! { [ "$prev" = "-Xclang" ] && [ "$arg" = "-Xclang" ]; }; then
    set -- "$@" "$prev"
  fi
  prev=$arg
done

base=${CCACHE_BASEDIR:-}
{
  "$compiler" --version
  if [ -n "$base" ]; then
    printf '%s\n' "$@" | sed "s|$base|.|g"
  else
    printf '%s\n' "$@"
  fi
  "$compiler" "$@" -E -P -dD -o -
} | sha256sum | cut -d' ' -f1 > "$out.sum.tmp"
mv -f "$out.sum.tmp" "$out.sum"
