#!/bin/sh
# Makes the small H.264 fixtures of the bitstream tests: noisy testsrc2 clips encoded by
# the x264 tool (and one by ffmpeg's libx264), each as a raw Annex B stream (.264) and
# wrapped by ffmpeg into an MPEG-4 file with an 'avcC' (.mp4). Beside each stream:
#   NAME.trace.txt  every header ffmpeg's trace_headers filter reads, one field a line:
#                   "BIT WIDTH NAME VALUE" (BIT the field's first bit in the unescaped NAL
#                   unit); "@ UNIT" starts a NAL unit, "+ MESSAGE" an SEI message. User
#                   data payload bytes and alignment bits are left out.
#   NAME.probe.json ffprobe's size, profile, level, sample aspect ratio and colour of the
#                   video stream of NAME.mp4.
#   NAME.packets.txt ffprobe's packets of both files, "264|mp4 POS SIZE", and its count of
#                   decoded frames, "frames N".
#   NAME.mbtypes.txt what `ffmpeg -threads 1 -debug mb_type+qp` prints of each picture, in
#                   output order: "picture TYPE", then one line per macroblock row of
#                   five-character cells (QP, type, partition, field flag).
#   NAME.pict.txt   the NAL unit and slice lines of `-debug pict` in decoding order
#                   ("nal TYPE REF_IDC", then ffmpeg's slice line).
# Only the lines of the decoder that outputs the pictures are kept (probing decodes too).
# Run from anywhere: ./make_fixtures.sh (needs Debian's ffmpeg, x264 and python3).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version
x264 --version 2>/dev/null | head -1 >> tools.version

# src SIZE FRAMES: the noisy test pattern as y4m on standard output.
src() {
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v "$2" \
        -vf "noise=alls=24:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe -
}

# report NAME: the trace and the probe of NAME.264 / NAME.mp4.
report() {
    ffmpeg -v error -y -nostdin -i "$1.264" -c copy -map_metadata -1 -fflags +bitexact "$1.mp4"
    ffmpeg -hide_banner -nostdin -i "$1.264" -c copy -bsf:v trace_headers -f null - 2>&1 | python3 -c '
import re, sys
started = False
units = {"Sequence Parameter Set", "Picture Parameter Set", "Supplemental Enhancement Information",
         "Slice Header", "Access Unit Delimiter", "Sequence Parameter Set Extension",
         "End of Sequence", "End of Stream", "Filler Data", "Auxiliary Slice Header"}
field = re.compile(r"^(\d+)\s+(\S+)\s+([01]+) = (-?\d+)$")
for line in sys.stdin:
    line = re.sub(r"^\[trace_headers @ [^]]*\] ", "", line.rstrip("\n"))
    if line.startswith("Packet:"):
        started = True  # the demuxer'"'"'s extradata repeats the first packet'"'"'s sets
        continue
    if not started:
        continue
    m = field.match(line)
    if m:
        bit, name, bits, value = m.groups()
        if re.match(r"(uuid_iso_iec_11578|user_data_payload_byte|rbsp_alignment_zero_bit|cabac_alignment_one_bit)", name):
            continue
        print(bit, len(bits), name, value)
    elif line in units:
        print("@", line)
    elif re.match(r"^[A-Z][A-Za-z ]+$", line) and " " in line:
        print("+", line)
' > "$1.trace.txt"
    ffprobe -v error -select_streams v:0 -show_entries \
        stream=profile,level,width,height,coded_width,coded_height,sample_aspect_ratio,pix_fmt,color_range,color_space,color_transfer,color_primaries,field_order \
        -of json "$1.mp4" | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["streams"][0], indent=1, sort_keys=True))' > "$1.probe.json"
    {
        for f in 264 mp4; do
            ffprobe -v error -show_entries packet=pos,size -of csv=p=0 "$1.$f" |
                awk -F, -v f="$f" '{ print f, $2, $1 }'
        done
        echo "frames $(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1.264")"
    } > "$1.packets.txt"
    ffmpeg -hide_banner -nostdin -threads 1 -debug mb_type+qp+pict -i "$1.264" -f null - 2>&1 | python3 -c '
import re, sys
lines = [l.rstrip("\n") for l in sys.stdin]
ctx = re.compile(r"^.*?\[h264 @ (0x[0-9a-f]+)\] (.*)$")
out = None
for l in lines:
    m = ctx.match(l)
    if m and m.group(2).startswith("New frame, type:"):
        out = m.group(1)
mb, pict = [], []
for l in lines:
    m = ctx.match(l)
    if not m or m.group(1) != out:
        continue
    text = m.group(2)
    if text.startswith("New frame, type:"):
        mb.append("picture " + text.split(":")[1].strip())
    elif re.match(r"^[ 0-9][0-9][^ ]", text):
        mb.append(text)
    elif text.startswith("nal_unit_type:"):
        n = re.match(r"nal_unit_type: (\d+).*nal_ref_idc: (\d+)", text)
        pict.append("nal %s %s" % n.groups())
    elif text.startswith("slice:"):
        pict.append(text.rstrip())
open(sys.argv[1] + ".mbtypes.txt", "w").write("\n".join(mb) + "\n")
open(sys.argv[1] + ".pict.txt", "w").write("\n".join(pict) + "\n")
' "$1"
}

# x NAME SIZE FRAMES X264-OPTIONS...: one clip through the x264 tool.
x() {
    name=$1 size=$2 frames=$3
    shift 3
    src "$size" "$frames" | x264 --quiet --demuxer y4m --threads 1 --crf 30 "$@" -o "$name.264" - 2>/dev/null
    report "$name"
}

# lavfi NAME SOURCE FRAMES X264-OPTIONS...: a clip of another lavfi source, without noise.
lavfi() {
    name=$1 source=$2 frames=$3
    shift 3
    ffmpeg -v error -nostdin -f lavfi -i "$source" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --crf 30 "$@" -o "$name.264" - 2>/dev/null
    report "$name"
}

# fields NAME FRAMES X264-OPTIONS...: 96x64 frames woven from two 96x32 fields of testsrc
# half a second apart, so that MBAFF coding picks field macroblocks where they differ.
fields() {
    name=$1 frames=$2
    shift 2
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v "$frames" \
        -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --demuxer y4m --threads 1 --crf 30 "$@" -o "$name.264" - 2>/dev/null
    report "$name"
}

# lib NAME FRAMES X264-PARAMS: a clip through ffmpeg's libx264, for what the x264 tool's
# options do not reach (the CABAC initialisation models 1 and 2).
lib() {
    name=$1 frames=$2
    src 96x64 "$frames" | ffmpeg -v error -y -nostdin -f yuv4mpegpipe -i - -c:v libx264 -threads 1 \
        -x264-params "$3" -fflags +bitexact -f h264 "$name.264"
    report "$name"
}

# libfields NAME FRAMES X264-PARAMS: the woven fields of `fields` through ffmpeg's libx264.
libfields() {
    name=$1 frames=$2
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=96x32:rate=2" -frames:v "$frames" \
        -vf "tinterlace=merge,noise=alls=8:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
        ffmpeg -v error -y -nostdin -f yuv4mpegpipe -i - -c:v libx264 -threads 1 -x264-params "$3" \
            -fflags +bitexact -f h264 "$name.264"
    report "$name"
}

x baseline_cavlc 96x64 8 --profile baseline --constrained-intra --slices 4
x baseline_cavlc_nodeblock 96x64 8 --profile baseline --constrained-intra --slices 4 --no-deblock
x main_cabac_b 96x64 10 --profile main --bframes 3 --b-pyramid normal --direct temporal
x high_cabac 96x64 10 --profile high --8x8dct --weightp 2 --weightb --ref 4 --bframes 2 --cqm jvt
x high_cabac_nodeblock 96x64 10 --profile high --8x8dct --weightp 2 --weightb --ref 4 --bframes 2 --cqm jvt --no-deblock
x high_cavlc 96x64 10 --profile high --no-cabac --8x8dct --weightp 2 --weightb --ref 4 --bframes 2 --cqmfile custom.cqm
x mbaff_cabac 96x64 8 --tff --bframes 2
x mbaff_cavlc 96x64 8 --tff --no-cabac --bframes 2
x gray 96x64 6 --output-csp i400
x vui_full_range 96x64 6 --range pc --colorprim bt709 --transfer bt709 --colormatrix bt709 --sar 4:3
x hrd 96x64 10 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 1600 --pic-struct --intra-refresh --keyint 4
x crop_350x286 350x286 3 --bframes 1
# CAVLC macroblock layers: monochrome; I_PCM (x264 takes it at very low QP without psy);
# level escapes at QP 1 with the 8x8 transform (testsrc's sharp edges give levels beyond
# 2047); MBAFF with field macroblocks, several
# references and two slices; the JVT default matrices given as a matrix file, which x264
# signals by leaving every list out.
x gray_cavlc 96x64 6 --output-csp i400 --no-cabac
x pcm_cavlc 96x64 3 --qp 5 --no-psy --subme 9 --no-cabac
x gray_pcm_cavlc 96x64 3 --qp 5 --no-psy --subme 9 --no-cabac --output-csp i400
lavfi lowqp_cavlc "testsrc=size=96x64:rate=25" 3 --qp 1 --no-cabac --8x8dct
fields mbaff_fields_cavlc 16 --tff --no-cabac --bframes 2 --ref 3 --slices 2
x cqm_defaults_cavlc 96x64 4 --no-cabac --8x8dct --cqmfile jvt_defaults.cqm
# Every partition size (4x4 sub-macroblocks of P_8x8 included), temporal direct, five
# references and weighted B prediction under CAVLC, at a quality that uses them.
x partitions_cavlc 96x64 10 --no-cabac --partitions all --bframes 3 --b-pyramid normal --direct temporal --ref 5 --8x8dct --weightb --subme 9 --crf 20

# CABAC macroblock layers: I_PCM (with the engine started again after its samples); MBAFF
# with field macroblocks, several references and two slices; every partition size, temporal
# direct, weighted prediction and three slices; level escapes at QP 1 with the 8x8 transform.
x pcm_cabac 96x64 3 --qp 5 --no-psy --subme 9
fields mbaff_fields_cabac 16 --tff --bframes 2 --ref 3 --slices 2
x partitions_cabac 96x64 10 --partitions all --bframes 3 --b-pyramid normal --direct temporal --ref 5 --8x8dct --weightp 2 --weightb --subme 9 --crf 20 --slices 3
lavfi lowqp_cabac "testsrc=size=96x64:rate=25" 3 --qp 1 --8x8dct

# The CABAC initialisation models 1 and 2 (cabac_init_idc of every P and B slice) with B
# pictures, several references and weighted prediction at a fixed QP each, I_PCM at QP 5,
# and MBAFF field macroblocks in two slices; model 1 with the 8x8 transform too (frame and
# field significance contexts, level escapes at QP 5).
lib cabac_idc1 8 "cabac-idc=1:qp=20:ipratio=1:pbratio=1:bframes=2:ref=3:8x8dct=0:weightp=2"
lib cabac_idc1_8x8 8 "cabac-idc=1:qp=20:ipratio=1:pbratio=1:bframes=2:ref=3:8x8dct=1:weightp=2"
lib cabac_idc1_8x8_lowqp 3 "cabac-idc=1:qp=5:bframes=1:8x8dct=1:no-psy=1:subme=9"
libfields cabac_idc1_8x8_mbaff 16 "cabac-idc=1:qp=26:tff=1:bframes=2:ref=3:8x8dct=1:slices=2"
# MBAFF P pictures with one active reference in two slices: field macroblocks code ref_idx
# (two field references), frame macroblocks do not (inferred 0), in 16x16, 16x8, 8x16 and
# 8x8 partitions beside each other.
libfields cabac_idc1_mbaff_oneref 16 "cabac-idc=1:qp=26:tff=1:bframes=0:ref=1:8x8dct=1:slices=2"
libfields mbaff_oneref_cabac 16 "cabac-idc=0:qp=22:tff=1:bframes=0:ref=1:8x8dct=0:slices=2"
lib cabac_idc2 8 "cabac-idc=2:qp=32:ipratio=1:pbratio=1:bframes=2:ref=3:8x8dct=1:weightp=2"
lib cabac_idc1_lowqp 3 "cabac-idc=1:qp=5:bframes=1:8x8dct=0:no-psy=1:subme=9"
lib cabac_idc2_lowqp 3 "cabac-idc=2:qp=5:bframes=1:8x8dct=1:no-psy=1:subme=9"
libfields cabac_idc1_mbaff 16 "cabac-idc=1:qp=26:tff=1:bframes=2:ref=3:8x8dct=0:slices=2"
libfields cabac_idc2_mbaff 16 "cabac-idc=2:qp=26:tff=1:bframes=2:ref=3:8x8dct=1:slices=2"

# The smallest, through ffmpeg's libx264: 34x18 is cropped from 48x32.
src 34x18 6 | ffmpeg -v error -y -nostdin -f yuv4mpegpipe -i - -c:v libx264 -threads 1 -crf 30 \
    -x264-params bframes=1 -fflags +bitexact -f h264 crop_34x18.264
report crop_34x18
