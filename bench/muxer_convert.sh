#!/usr/bin/env bash
# Benchmark of converting audio while muxing (see docs/performance.md): the
# remux of a one-minute 1920x1080 H.264 + AAC (44.1 kHz stereo) Matroska file,
# whose AAC the muxer converts to AC3 448 kbit/s, against the same remux of
# its AC3 version (the same video, the audio made AC3 at 48 kHz by ffmpeg),
# alternating in one run. Reports both medians and their ratio.
# Usage: bench/muxer_convert.sh [TSMUXER] [WORKDIR] [ROUNDS]
# With CPUS set (CPUS=0,1) every mux runs on those processors only (taskset).
set -euo pipefail
. "$(dirname "$0")/common.sh"

tsmuxer=$(realpath "${1:-$(dirname "$0")/../build/bin/tsMuxer}")
work=${2:-/tmp/vexmar-convert-bench}
rounds=${3:-9}
mkdir -p "$work"
cd "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }
pinned() { if [ -n "${CPUS:-}" ]; then taskset -c "$CPUS" "$@"; else "$@"; fi; }

# Inputs, made once and kept.
if [ ! -f aac-1min.mkv ] || [ ! -f ac3-1min.mkv ]; then
    echo "making the inputs (once)..."
    ff -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001:duration=60 \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
        -c:v libx264 -preset ultrafast -b:v 15M -maxrate 20M -bufsize 20M -g 24 -pix_fmt yuv420p \
        -c:a aac -b:a 192k -ac 2 aac-1min.mkv
    ff -i aac-1min.mkv -map 0 -c:v copy -c:a ac3 -b:a 448k -ar 48000 ac3-1min.mkv
fi

job() { # job META INPUT
    printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >"$1"
    printf 'V_MPEG4/ISO/AVC, "%s", insertSEI, contSPS, track=1\nA_AC3, "%s", track=2\n' \
        "$PWD/$2" "$PWD/$2" >>"$1"
}
job aac.meta aac-1min.mkv
job ac3.meta ac3-1min.mkv
"$tsmuxer" aac-1min.mkv | grep -q "converted from AAC" || {
    echo "the muxer does not list the AAC track as converted" >&2
    exit 1
}

echo "remux, $rounds rounds${CPUS:+ on processors $CPUS} (the first warms the page cache and is not counted)"
: >ac3.times
: >aac.times
for r in $(seq 0 "$rounds"); do
    rm -rf disc-ac3 disc-aac
    t0=$(now); pinned "$tsmuxer" ac3.meta disc-ac3 >/dev/null; t1=$(now)
    pinned "$tsmuxer" aac.meta disc-aac >/dev/null; t2=$(now)
    if [ "$r" -gt 0 ]; then
        echo $(((t1 - t0) / 1000000)) >>ac3.times
        echo $(((t2 - t1) / 1000000)) >>aac.times
    fi
done
ac3_ms=$(median <ac3.times)
aac_ms=$(median <aac.times)
echo "  AC3 remuxed:              ${ac3_ms} ms"
echo "  AAC converted while muxed: ${aac_ms} ms"
awk -v a="$aac_ms" -v b="$ac3_ms" 'BEGIN {printf "  ratio (converting / remux): %.2f (goal <= 1.15)\n", a / b}'
rm -rf disc-ac3 disc-aac
