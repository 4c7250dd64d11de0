#!/usr/bin/env bash
# Benchmarks of the stand-in tsMuxer (see docs/performance.md), each against
# a baseline measured alternately in the same run (medians; the first round
# only warms the page cache):
#  1. remux of four inputs into a Blu-ray folder against FFmpeg's own m2ts
#     remux (ffmpeg -i IN -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1) and
#     against cp of the input: a one-minute and a ten-minute 1080p H.264 +
#     AC3 Matroska file, the ten-minute one as MPEG-TS, and the ten-minute
#     video with AC3, E-AC3, LPCM and DTS plus two 1500-cue SRT tracks
#     (ffmpeg remuxes the file without the SRTs, which it cannot render);
#  2. the peak RSS of each mux;
#  3. the sizes of the writes to the stream (with strace, when installed);
#  4. `vexmar probe FILE` against `tsMuxer FILE` (bench/probe_start.sh).
# Usage: bench/muxer_remux.sh [BINDIR] [WORKDIR] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/bin}")
work=${2:-/tmp/vexmar-bench}
rounds=${3:-5}
tsmuxer=$bin/tsMuxer
. "$here/inputs.sh"
bench_inputs "$work"
cd "$work"

result() { echo "bench-result|$1|$2|$3"; }

# A job of every track the muxer lists in FILE, in its order (+ EXTRA lines).
job() { bench_job "$tsmuxer" "$1" "$PWD/$2" "${@:3}"; } # job META INPUT [EXTRA...]

inputs=(remux-1min.mkv remux-10min.mkv remux-10min.ts five-track.mkv)
labels=("1-minute MKV" "10-minute MKV" "10-minute MPEG-TS" "5 tracks + 2 SRT")
job in0.meta remux-1min.mkv
job in1.meta remux-10min.mkv
job in2.meta remux-10min.ts
job in3.meta five-track.mkv "$(srt cues-a.srt eng)" "$(srt cues-b.srt fra)"

echo "remux, $rounds rounds (the first warms the page cache and is not counted)"
for i in "${!inputs[@]}"; do : >ffmpeg.$i; : >ours.$i; : >cp.$i; done
for r in $(seq 0 "$rounds"); do
    for i in "${!inputs[@]}"; do
        rm -rf out.m2ts disc copy.bin
        # Each command starts once the kernel has written out what the ones
        # before it left dirty, so none is timed flushing another's output.
        sync; t0=$(now); ffmpeg -nostdin -v error -y -i "${inputs[$i]}" -map 0 -c copy -f mpegts -mpegts_m2ts_mode 1 out.m2ts
        t1=$(now); sync; t2=$(now); "$tsmuxer" in$i.meta disc >/dev/null
        t3=$(now); sync; t4=$(now); cp "${inputs[$i]}" copy.bin
        t5=$(now)
        if [ "$r" -gt 0 ]; then
            echo $(((t1 - t0) / 1000000)) >>ffmpeg.$i
            echo $(((t3 - t2) / 1000000)) >>ours.$i
            echo $(((t5 - t4) / 1000000)) >>cp.$i
        fi
    done
done
rm -rf out.m2ts disc copy.bin
for i in "${!inputs[@]}"; do
    f=$(median <ffmpeg.$i); o=$(median <ours.$i); c=$(median <cp.$i)
    echo "  ${labels[$i]}: ffmpeg ${f} ms, tsMuxer ${o} ms, cp ${c} ms"
    result "ffmpeg time / ours, ${labels[$i]}" "$(awk -v f="$f" -v o="$o" 'BEGIN {printf "%.2f", f / o}')" ">= 1.5"
    result "ours / cp, ${labels[$i]}" "$(awk -v c="$c" -v o="$o" 'BEGIN {printf "%.2f", o / c}')" "<= 2.0"
done

for i in "${!inputs[@]}"; do
    rm -rf disc
    /usr/bin/time -f %M -o rss.txt "$tsmuxer" in$i.meta disc >/dev/null
    result "peak RSS MiB, ${labels[$i]}" "$(($(cat rss.txt) / 1024))" "< 100"
done
rm -rf disc

if command -v strace >/dev/null; then
    # Every write of the stream: a whole number of aligned units (6144 bytes).
    strace -f -qq -e trace=write -e signal=none -o writes.txt "$tsmuxer" in1.meta disc >/dev/null
    awk 'match($0, /= [0-9]+$/) {n = substr($0, RSTART + 2) + 0; if (n > 4096) {all++; if (n % 6144) odd++}}
         END {printf "  stream writes: %d, of which not whole aligned units: %d\n", all, odd + 0}' writes.txt
    result "stream writes not a multiple of 6144 bytes" \
        "$(awk 'match($0, /= [0-9]+$/) {n = substr($0, RSTART + 2) + 0; if (n > 4096 && n % 6144) odd++} END {print odd + 0}' writes.txt)" "0"
    rm -rf disc writes.txt
fi

"$here/probe_start.sh" remux-10min.mkv $((rounds * 4)) "$bin"
