#!/usr/bin/env bash
# Benchmark of the stand-in tsMuxer's video conversion (see
# docs/performance.md): a one-minute 1080p30 HEVC + AC3 file converted to
# Blu-ray H.264 while muxed into a BDMV folder, against ffmpeg running
# libx264 with the same x264 settings and the same filter chain (as
# bench_conversion_command prints them, the muxer's thread counts included)
# into an m2ts, and against ffmpeg with its own thread counts (the same
# otherwise), in the same run; and the peak RSS of each. SOURCE 2160
# converts 15 s of a 2160p30 HEVC + AC3 file to the same 1080 lines instead
# (a phone's video; its decoder's memory is four times as large).
# Usage: bench/video_conversion.sh [BUILD] [WORKDIR] [ROUNDS] [SPEED] [SOURCE]
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=${1:-$(dirname "$0")/../build}
work=${2:-/tmp/vexmar-conversion-bench}
rounds=${3:-3}
speed=${4:-medium}
source=${5:-1080}
tsmuxer=$(realpath "$build/bin/tsMuxer")
command=$(realpath "$build/tests/bin/bench_conversion_command")
mkdir -p "$work"
cd "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }

case $source in
1080) input=hevc-1min.mkv size=1920x1080 seconds=60 rate=8M label= ;;
2160) input=hevc-2160p-15s.mkv size=3840x2160 seconds=15 rate=20M label=" (2160p source)" ;;
*) echo "SOURCE is 1080 or 2160" >&2 && exit 2 ;;
esac
if [ ! -f "$input" ]; then
    echo "making the input (once)..."
    ff -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds" \
        -f lavfi -i "sine=sample_rate=48000:duration=$seconds" \
        -c:v libx265 -preset ultrafast -x265-params log-level=error -b:v "$rate" \
        -c:a ac3 -b:a 448k -ac 2 "$input"
fi

printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >convert.meta
printf 'V_MPEG4/ISO/AVC, "%s", track=1, video-speed=%s\nA_AC3, "%s", track=2\n' \
    "$PWD/$input" "$speed" "$PWD/$input" >>convert.meta

{ read -r chain; read -r encoder; read -r decoder; } < <("$command" "$input" "$speed")
# ffmpeg's own thread counts: one decoder and x264 thread count per core.
own=$(echo "$encoder" | sed -e 's/ -threads [0-9]*//' -e 's/:lookahead-threads=[0-9]*//')
echo "filter chain: $chain"
echo "decoder:      $decoder"
echo "encoder:      $encoder"
echo "ffmpeg's own: $own"

echo "conversion, $rounds rounds (the first warms the page cache and is not counted)"
# Wall time, the processor time (user + system) each used, which a busy
# machine disturbs less, and the peak RSS.
for run in ffmpeg own tsmuxer; do : >$run.times; : >$run.cpu; : >$run.rss; done
# Runs the rest of the line as run $1 of round $r, timed.
timed() {
    local run=$1 t0 t1
    shift
    t0=$(now)
    /usr/bin/time -f "%U %S %M" -o cpu.txt "$@"
    t1=$(now)
    if [ "$r" -gt 0 ]; then
        echo $(((t1 - t0) / 1000000)) >>"$run.times"
        awk '{printf "%d\n", ($1 + $2) * 1000}' cpu.txt >>"$run.cpu"
        awk '{printf "%d\n", $3 / 1024}' cpu.txt >>"$run.rss"
    fi
}
for r in $(seq 0 "$rounds"); do
    rm -rf out.m2ts disc
    # shellcheck disable=SC2086 # the coders' arguments are words
    timed ffmpeg ffmpeg -nostdin -v error -y $decoder -i "$input" \
        -map 0:v:0 -map 0:a:0 -vf "$chain" $encoder -c:a copy \
        -f mpegts -mpegts_m2ts_mode 1 out.m2ts
    timed tsmuxer "$tsmuxer" convert.meta disc >/dev/null
    rm -f out.m2ts
    # shellcheck disable=SC2086
    timed own ffmpeg -nostdin -v error -y -i "$input" \
        -map 0:v:0 -map 0:a:0 -vf "$chain" $own -c:a copy \
        -f mpegts -mpegts_m2ts_mode 1 out.m2ts
done
ffmpeg_ms=$(median <ffmpeg.times)
own_ms=$(median <own.times)
tsmuxer_ms=$(median <tsmuxer.times)
tell() { echo "$(median <"$1.times") ms, $(median <"$1.cpu") ms of processor time, $(median <"$1.rss") MiB"; }
echo "  ffmpeg, the muxer's threads (m2ts): $(tell ffmpeg)"
echo "  ffmpeg, its own threads (m2ts):     $(tell own)"
echo "  tsMuxer into a BDMV folder:         $(tell tsmuxer)"
awk -v f="$ffmpeg_ms" -v o="$own_ms" -v t="$tsmuxer_ms" -v l="$label" 'BEGIN {
    printf "  speed ratio (ffmpeg time / tsMuxer time): %.2f (goal >= 0.9)\n", f / t
    printf "  against ffmpeg with its own threads: %.2f\n", o / t
    printf "bench-result|video conversion%s: ffmpeg time / tsMuxer time|%.2f|>= 0.9\n", l, f / t
    printf "bench-result|video conversion%s: ffmpeg (own threads) time / tsMuxer time|%.2f|\n", l, o / t }'

# The same run gives the peak RSS and, from the times its progress lines
# come at, how right the vexmar command's estimate of the time left is at
# 10, 25 and 50 percent (the pace since the first percentage above 0,
# which leaves the start-up out).
rm -rf disc
start=$(now)
/usr/bin/time -f %M -o rss.txt "$tsmuxer" convert.meta disc |
    while read -r line; do echo "$(($(now) - start)) $line"; done >progress.log
echo "  peak RSS of the conversion: $(($(cat rss.txt) / 1024)) MiB (goal < 500)"
echo "bench-result|video conversion$label peak RSS MiB|$(($(cat rss.txt) / 1024))|< 500"
awk -v l="$label" '$3 == "complete" {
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
    printf "bench-result|video conversion%s time left, worst error at 10-50%% (%%)|%.0f|<= 20\n", l, most
}' progress.log
awk '$2 == "Converting:" { fps = $3 } END { print "  encoding speed told last: " fps " frames/s" }' \
    progress.log
rm -rf disc out.m2ts
