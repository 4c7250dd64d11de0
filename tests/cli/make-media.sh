#!/usr/bin/env bash
# Makes the small inputs of the vexmar command's tests into the folder $1:
# three short H.264 + AC3 clips with audio in different languages, a longer
# clip with a high bit rate (so that its mux lasts long enough to be
# interrupted), a subtitle file, and a file that is no media at all.
# Skips the work when the folder is complete.
set -euo pipefail
out=$1
mkdir -p "$out"
stamp=$out/.complete-v2
[ -f "$stamp" ] && exit 0

clip() { # NAME SOURCE SECONDS LANG [x264 options...]
    local name=$1 source=$2 seconds=$3 lang=$4
    shift 4
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "$source=size=1280x720:rate=24000/1001:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
        -c:v libx264 -preset superfast -pix_fmt yuv420p -profile:v high -level 4.1 -g 24 "$@" \
        -c:a ac3 -b:a 192k -ac 2 -metadata:s:a:0 language="$lang" -shortest \
        "$out/$name.tmp.mkv"
    mv "$out/$name.tmp.mkv" "$out/$name.mkv"
}

clip first testsrc 3 eng
clip second testsrc 2 fra
clip third testsrc 2.5 deu
clip long testsrc2 30 eng -qp 4

cat > "$out/subtitle.srt" <<'SRT'
1
00:00:00,500 --> 00:00:01,500
First line

2
00:00:01,800 --> 00:00:02,800
Second line
SRT

head -c 65536 /dev/urandom > "$out/not-media.mkv"
touch "$stamp"
