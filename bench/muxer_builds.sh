#!/usr/bin/env bash
# Two builds of the stand-in tsMuxer on one input, against FFmpeg's own m2ts
# remux and cp, all four alternating in the same run (the first round only
# warms the page cache): medians of wall, user and system time, and the
# ratios the remux goals name. Both builds must write the same stream and
# clip information (each run's BDMV is compared with the first).
# Usage: bench/muxer_builds.sh BEFORE AFTER [INPUT] [WORKDIR] [ROUNDS]
#   e.g. bench/muxer_builds.sh /tmp/main/bin/tsMuxer build/bin/tsMuxer
# INPUT defaults to remux-10min.ts of bench/inputs.sh (made once in WORKDIR).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
work=${4:-/tmp/vexmar-bench}
rounds=${5:-5}
. "$here/inputs.sh"
bench_inputs "$work"
input=$(realpath "${3:-$work/remux-10min.ts}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Every track the muxer lists, as the library's job file names them.
printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >job.meta
"$after" "$input" | awk -v file="$input" '
    /^Track ID:/ {id = $3}
    /^Stream ID:/ {
        extra = ($3 ~ /^V_/) ? ", insertSEI, contSPS" : ""
        printf "%s, \"%s\"%s, track=%s\n", $3, file, extra, id
    }' >>job.meta

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
digest() { cat disc/BDMV/STREAM/*.m2ts disc/BDMV/CLIPINF/*.clpi | md5sum | cut -d' ' -f1; }
: >times.txt
reference=
for r in $(seq 0 "$rounds"); do
    for what in ffmpeg before after cp; do
        rm -rf out.m2ts disc copy.bin
        case $what in
        ffmpeg) run=(ffmpeg -nostdin -v error -y -i "$input" -map 0 -c copy -f mpegts
            -mpegts_m2ts_mode 1 out.m2ts) ;;
        before) run=("$before" job.meta disc) ;;
        after) run=("$after" job.meta disc) ;;
        cp) run=(cp "$input" copy.bin) ;;
        esac
        /usr/bin/time -f "%e %U %S" -o time.txt "${run[@]}" >/dev/null
        [ "$r" -gt 0 ] && echo "$what $(cat time.txt)" >>times.txt
        if [ "$what" = before ] || [ "$what" = after ]; then
            d=$(digest)
            reference=${reference:-$d}
            [ "$d" = "$reference" ] || { echo "$what wrote another disc" >&2; exit 1; }
        fi
    done
done
rm -rf out.m2ts disc copy.bin

of() { awk -v what="$1" -v field="$2" '$1 == what {print $field}' times.txt | median; }
for what in ffmpeg before after cp; do
    echo "  $what: wall $(of "$what" 2) s, user $(of "$what" 3) s, system $(of "$what" 4) s"
done
f=$(of ffmpeg 2) b=$(of before 2) a=$(of after 2) c=$(of cp 2)
echo "bench-result|ffmpeg time / before|$(awk -v x="$f" -v y="$b" 'BEGIN {printf "%.2f", x / y}')|>= 1.5"
echo "bench-result|ffmpeg time / after|$(awk -v x="$f" -v y="$a" 'BEGIN {printf "%.2f", x / y}')|>= 1.5"
echo "bench-result|after / cp|$(awk -v x="$a" -v y="$c" 'BEGIN {printf "%.2f", x / y}')|<= 2.0"
echo "bench-result|before / after|$(awk -v x="$b" -v y="$a" 'BEGIN {printf "%.2f", x / y}')|"
