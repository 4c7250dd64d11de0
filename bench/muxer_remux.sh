#!/usr/bin/env bash
# Benchmarks of the stand-in tsMuxer (see docs/performance.md):
#  1. remux of a one-minute 1080p H.264 + AC3 file into a Blu-ray folder,
#     against ffmpeg's stream copy to m2ts in the same run (speed ratio);
#     peak RSS of the mux for that file and for a ten-minute one;
#  2. probe time of a 60-minute file against a 10-second one.
# Usage: bench/muxer_remux.sh [TSMUXER] [WORKDIR] [ROUNDS]
set -euo pipefail

tsmuxer=${1:-$(dirname "$0")/../build/bin/tsMuxer}
work=${2:-/tmp/vexmar-muxer-bench}
rounds=${3:-5}
mkdir -p "$work"
cd "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }
now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
concat() { # concat OUT TIMES IN
    : >list.txt
    for _ in $(seq "$2"); do echo "file '$PWD/$3'" >>list.txt; done
    ff -f concat -safe 0 -i list.txt -map 0 -c copy "$1"
}

# Inputs, made once and kept.
if [ ! -f remux-1min.mkv ]; then
    echo "making the inputs (once)..."
    ff -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001:duration=60 -f lavfi -i sine=sample_rate=48000:duration=60 \
        -c:v libx264 -preset ultrafast -b:v 15M -maxrate 20M -bufsize 20M -g 24 -pix_fmt yuv420p \
        -c:a ac3 -b:a 448k -ac 2 remux-1min.mkv
    concat remux-10min.mkv 10 remux-1min.mkv
    ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 -f lavfi -i sine=sample_rate=48000:duration=10 \
        -c:v libx264 -preset ultrafast -b:v 1M -g 25 -c:a ac3 -b:a 192k probe-10s.mkv
    concat probe-60min.mkv 360 probe-10s.mkv
    ff -i probe-10s.mkv -map 0 -c copy -f mpegts probe-10s.ts
    ff -i probe-60min.mkv -map 0 -c copy -f mpegts probe-60min.ts
fi

job() { # job META INPUT
    printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >"$1"
    printf 'V_MPEG4/ISO/AVC, "%s", insertSEI, contSPS, track=1\nA_AC3, "%s", track=2\n' "$PWD/$2" "$PWD/$2" >>"$1"
}
job remux-1min.meta remux-1min.mkv
job remux-10min.meta remux-10min.mkv

echo "remux, $rounds rounds (the first warms the page cache and is not counted)"
: >ffmpeg.times
: >tsmuxer.times
for r in $(seq 0 "$rounds"); do
    rm -rf out.m2ts disc
    t0=$(now); ff -i remux-1min.mkv -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 out.m2ts; t1=$(now)
    "$tsmuxer" remux-1min.meta disc >/dev/null; t2=$(now)
    if [ "$r" -gt 0 ]; then
        echo $(((t1 - t0) / 1000000)) >>ffmpeg.times
        echo $(((t2 - t1) / 1000000)) >>tsmuxer.times
    fi
done
ffmpeg_ms=$(median <ffmpeg.times)
tsmuxer_ms=$(median <tsmuxer.times)
echo "  ffmpeg -c copy -f mpegts (m2ts): ${ffmpeg_ms} ms"
echo "  tsMuxer into a BDMV folder:      ${tsmuxer_ms} ms"
awk -v f="$ffmpeg_ms" -v t="$tsmuxer_ms" 'BEGIN {printf "  speed ratio (ffmpeg time / tsMuxer time): %.2f (goal >= 0.8)\n", f / t}'

for input in remux-1min remux-10min; do
    rm -rf disc
    /usr/bin/time -f %M -o rss.txt "$tsmuxer" $input.meta disc >/dev/null
    echo "  peak RSS, $input: $(($(cat rss.txt) / 1024)) MiB (goal < 100)"
done
rm -rf disc out.m2ts

echo "probe, $rounds rounds each"
for kind in mkv ts; do
    for input in probe-10s probe-60min; do
        : >probe.times
        for r in $(seq 0 "$rounds"); do
            t0=$(now); "$tsmuxer" $input.$kind >/dev/null; t1=$(now)
            [ "$r" -gt 0 ] && echo $(((t1 - t0) / 1000)) >>probe.times
        done
        median <probe.times >$input.$kind.median
    done
    short=$(cat probe-10s.$kind.median)
    long=$(cat probe-60min.$kind.median)
    awk -v s="$short" -v l="$long" -v k="$kind" \
        'BEGIN {printf "  %s: 10 s input %.1f ms, 60 min input %.1f ms, ratio %.2f (goal <= 1.5)\n", k, s / 1000, l / 1000, l / s}'
done
