#!/usr/bin/env bash
# Makes the benchmarks' inputs once into WORKDIR (default
# /tmp/vexmar-bench) with Debian's ffmpeg and keeps them; a later run only
# checks that they are there. Sourced by the benchmark scripts, or run alone:
#   bench/inputs.sh [WORKDIR]
#
#   remux-1min.mkv    1920x1080 23.976p H.264 (15 Mbit/s) + AC3, one minute
#   remux-10min.mkv   the same ten times over (stream copy), about 1.1 GB
#   remux-10min.ts    the ten-minute file as MPEG-TS
#   five-track.mkv    the ten-minute video with AC3, E-AC3, LPCM 24-bit, DTS
#   cues-a.srt, cues-b.srt   1500 cues each over the ten minutes
#   short-720p.mkv    1280x720 23.976p H.264 + AC3, ten seconds (the many-title builds)
set -euo pipefail

bench_inputs() {
    local work=$1
    mkdir -p "$work"
    (
        cd "$work"
        ff() { ffmpeg -nostdin -v error -y "$@"; }
        concat() { # concat OUT TIMES IN
            : >list.txt
            for _ in $(seq "$2"); do echo "file '$PWD/$3'" >>list.txt; done
            ff -f concat -safe 0 -i list.txt -map 0 -c copy "$1"
            rm list.txt
        }
        if [ ! -f remux-1min.mkv ]; then
            echo "making remux-1min.mkv (once)..." >&2
            ff -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001:duration=60 \
                -f lavfi -i sine=sample_rate=48000:duration=60 \
                -c:v libx264 -preset ultrafast -b:v 15M -maxrate 20M -bufsize 20M -g 24 \
                -pix_fmt yuv420p -c:a ac3 -b:a 448k -ac 2 .partial.mkv
            mv .partial.mkv remux-1min.mkv
        fi
        if [ ! -f remux-10min.mkv ]; then
            echo "making remux-10min.mkv (once)..." >&2
            concat .partial.mkv 10 remux-1min.mkv
            mv .partial.mkv remux-10min.mkv
        fi
        if [ ! -f remux-10min.ts ]; then
            echo "making remux-10min.ts (once)..." >&2
            ff -i remux-10min.mkv -map 0 -c copy -f mpegts .partial.ts
            mv .partial.ts remux-10min.ts
        fi
        if [ ! -f five-track.mkv ]; then
            echo "making five-track.mkv (once)..." >&2
            local tone="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=600"
            ff -i remux-10min.mkv $tone $tone $tone $tone \
                -map 0:v -map 1 -map 2 -map 3 -map 4 -c:v copy \
                -c:a:0 ac3 -b:a:0 448k -ac:a:0 6 \
                -c:a:1 eac3 -b:a:1 640k -ac:a:1 6 \
                -c:a:2 pcm_s24le -ac:a:2 2 \
                -c:a:3 dca -strict -2 -ac:a:3 6 .partial.mkv
            mv .partial.mkv five-track.mkv
        fi
        local name
        for name in a b; do
            [ -f cues-$name.srt ] && continue
            # 1500 cues, one every 400 ms, of one or two lines, all different.
            awk -v tag="$name" 'function t(ms) {
                    return sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                                   ms / 1000 % 60, ms % 1000) }
                BEGIN {
                    split("the night was quiet until somebody knocked twice on door where have you been all this time I waited for hours maybe days listen", w, " ")
                    srand(tag == "a" ? 1 : 2)
                    for (i = 0; i < 1500; i++) {
                        s = 1000 + i * 400
                        printf "%d\n%s --> %s\n", i + 1, t(s), t(s + 350)
                        lines = 1 + int(rand() * 2)
                        for (l = 0; l < lines; l++) {
                            n = 4 + int(rand() * 5); text = ""
                            for (k = 0; k < n; k++) text = text (k ? " " : "") w[1 + int(rand() * 24)]
                            print text (l == lines - 1 ? " " i : "")
                        }
                        print ""
                    }
                }' >.partial.srt
            mv .partial.srt cues-$name.srt
        done
        if [ ! -f short-720p.mkv ]; then
            ff -f lavfi -i testsrc2=size=1280x720:rate=24000/1001:duration=10 \
                -f lavfi -i sine=sample_rate=48000:duration=10 \
                -c:v libx264 -preset ultrafast -b:v 1M -g 24 -pix_fmt yuv420p \
                -c:a ac3 -b:a 192k .partial.mkv
            mv .partial.mkv short-720p.mkv
        fi
    )
}

# A job of every track TSMUXER lists in INPUT, in its order, as the library
# writes them (video with insertSEI, contSPS), then the EXTRA lines.
bench_job() { # bench_job TSMUXER META INPUT [EXTRA...]
    local tsmuxer=$1 meta=$2 input=$3
    shift 3
    printf 'MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --vbv-len=500\n' >"$meta"
    "$tsmuxer" "$input" | awk -v file="$input" '
        /^Track ID:/ {id = $3}
        /^Stream ID:/ {
            extra = ($3 ~ /^V_/) ? ", insertSEI, contSPS" : ""
            printf "%s, \"%s\"%s, track=%s\n", $3, file, extra, id
        }' >>"$meta"
    local line
    for line in "$@"; do echo "$line" >>"$meta"; done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    bench_inputs "${1:-/tmp/vexmar-bench}"
fi
