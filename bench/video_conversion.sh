#!/usr/bin/env bash
# Benchmark of the stand-in tsMuxer's video conversion (see
# docs/performance.md): a one-minute 1080p30 HEVC + AC3 file converted to
# Blu-ray H.264 while muxed into a BDMV folder, against ffmpeg running
# libx264 with the same x264 settings and the same filter chain (as
# bench_conversion_command prints them) into an m2ts, in the same run; and
# the peak RSS of the muxer's conversion.
# Usage: bench/video_conversion.sh [BUILD] [WORKDIR] [ROUNDS] [SPEED]
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:-$(dirname "$0")/../build}
work=${2:-/tmp/vexmar-conversion-bench}
rounds=${3:-3}
speed=${4:-medium}
tsmuxer=$(realpath "$build/bin/tsMuxer")
command=$(realpath "$build/tests/bin/bench_conversion_command")
mkdir -p "$work"
cd "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }

if [ ! -f hevc-1min.mkv ]; then
    echo "making the input (once)..."
    ff -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
        -f lavfi -i sine=sample_rate=48000:duration=60 \
        -c:v libx265 -preset ultrafast -x265-params log-level=error -b:v 8M \
        -c:a ac3 -b:a 448k -ac 2 hevc-1min.mkv
fi

printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >convert.meta
printf 'V_MPEG4/ISO/AVC, "%s", track=1, video-speed=%s\nA_AC3, "%s", track=2\n' \
    "$PWD/hevc-1min.mkv" "$speed" "$PWD/hevc-1min.mkv" >>convert.meta

{ read -r chain; read -r encoder; } < <("$command" hevc-1min.mkv "$speed")
echo "filter chain: $chain"
echo "encoder:      $encoder"

echo "conversion, $rounds rounds (the first warms the page cache and is not counted)"
# Wall time, and the processor time (user + system) each used, which a busy
# machine disturbs less.
: >ffmpeg.times
: >tsmuxer.times
: >ffmpeg.cpu
: >tsmuxer.cpu
cpu() { awk '{printf "%d\n", ($1 + $2) * 1000}' "$1"; }
for r in $(seq 0 "$rounds"); do
    rm -rf out.m2ts disc
    t0=$(now)
    # shellcheck disable=SC2086 # the encoder's arguments are words
    /usr/bin/time -f "%U %S" -o cpu.txt ffmpeg -nostdin -v error -y -i hevc-1min.mkv \
        -map 0:v:0 -map 0:a:0 -vf "$chain" $encoder -c:a copy \
        -f mpegts -mpegts_m2ts_mode 1 out.m2ts
    t1=$(now)
    [ "$r" -gt 0 ] && cpu cpu.txt >>ffmpeg.cpu
    /usr/bin/time -f "%U %S" -o cpu.txt "$tsmuxer" convert.meta disc >/dev/null
    t2=$(now)
    [ "$r" -gt 0 ] && cpu cpu.txt >>tsmuxer.cpu
    if [ "$r" -gt 0 ]; then
        echo $(((t1 - t0) / 1000000)) >>ffmpeg.times
        echo $(((t2 - t1) / 1000000)) >>tsmuxer.times
    fi
done
ffmpeg_ms=$(median <ffmpeg.times)
tsmuxer_ms=$(median <tsmuxer.times)
echo "  ffmpeg -c:v libx264 (m2ts):  ${ffmpeg_ms} ms, $(median <ffmpeg.cpu) ms of processor time"
echo "  tsMuxer into a BDMV folder:  ${tsmuxer_ms} ms, $(median <tsmuxer.cpu) ms of processor time"
awk -v f="$ffmpeg_ms" -v t="$tsmuxer_ms" 'BEGIN {
    printf "  speed ratio (ffmpeg time / tsMuxer time): %.2f (goal >= 0.9)\n", f / t
    printf "bench-result|video conversion: ffmpeg time / tsMuxer time|%.2f|>= 0.9\n", f / t }'

# The same run gives the peak RSS and, from the times its progress lines
# come at, how right the vexmar command's estimate of the time left is at
# 10, 25 and 50 percent (the pace since the first percentage above 0,
# which leaves the start-up out).
rm -rf disc
start=$(now)
/usr/bin/time -f %M -o rss.txt "$tsmuxer" convert.meta disc |
    while read -r line; do echo "$(($(now) - start)) $line"; done >progress.log
echo "  peak RSS of the conversion: $(($(cat rss.txt) / 1024)) MiB (goal < 500)"
echo "bench-result|video conversion peak RSS MiB|$(($(cat rss.txt) / 1024))|< 500"
awk '$3 == "complete" {
    p = $2 + 0; t[p] = t[p] ? t[p] : $1
    if (p > 0 && !t0) { t0 = $1; p0 = p }
} END {
    total = t[100]
    split("10 25 50", at, " ")
    for (i = 1; i <= 3; ++i) {
        p = at[i]
        left = (t[p] - t0) / 1e9 * (100 - p) / (p - p0); actual = (total - t[p]) / 1e9
        error = (left - actual) / actual * 100
        printf "  time left at %2d%%: estimated %.1f s, took %.1f s (%+.0f%%; goal within 20%%)\n",
            p, left, actual, error
        worst = error < 0 ? -error : error
        if (worst > most) most = worst
    }
    printf "bench-result|video conversion time left, worst error at 10-50%% (%%)|%.0f|<= 20\n", most
}' progress.log
awk '$2 == "Converting:" { fps = $3 } END { print "  encoding speed told last: " fps " frames/s" }' \
    progress.log
rm -rf disc out.m2ts
