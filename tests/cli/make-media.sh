#!/usr/bin/env bash
# Makes the small inputs of the vexmar command's and the C host's tests into
# the folder $1: three short H.264 + AC3 clips with audio in different
# languages, a longer clip with a high bit rate (so that its mux lasts long
# enough to be interrupted), a subtitle file, and a file that is no media at
# all; a film with two audio and two subtitle tracks and named chapters, a
# clip whose E-AC3 has no AC3 core, one with AAC audio (which a disc cannot
# carry), a phone's portrait clip (video a disc cannot carry), a second of
# uncompressed video (converted, at a rate far above any disc's), and a
# twelve-minute black clip (copies of one ten-second piece).
# Skips the work when the folder is complete.
set -euo pipefail
out=$1
mkdir -p "$out"
stamp=$out/.complete-v5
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

srt() { # FILE TEXT
    printf '1\n00:00:00,200 --> 00:00:01,200\n%s\n\n2\n00:00:01,500 --> 00:00:02,500\n%s\n' \
        "$2" "$2" > "$1"
}
srt "$out/film.eng.tmp.srt" "English"
srt "$out/film.fra.tmp.srt" "Francais"
cat > "$out/film.chapters.tmp.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1000
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2000
title=The middle & more
[CHAPTER]
TIMEBASE=1/1000
START=2000
END=3000
title=End
META
ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc=size=1280x720:rate=24000/1001:duration=3" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=3" \
    -i "$out/film.eng.tmp.srt" -i "$out/film.fra.tmp.srt" -i "$out/film.chapters.tmp.txt" \
    -map 0 -map 1 -map 2 -map 3 -map 4 -map_chapters 5 \
    -c:v libx264 -preset superfast -pix_fmt yuv420p -profile:v high -level 4.1 -g 24 \
    -c:a ac3 -b:a 128k -ac 2 -c:s srt \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu \
    -metadata:s:s:0 language=eng -metadata:s:s:1 language=fra \
    "$out/film.tmp.mkv"
mv "$out/film.tmp.mkv" "$out/film.mkv"
rm -f "$out"/film.*.tmp.*

audio_clip() { # NAME CODEC
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc=size=1280x720:rate=24000/1001:duration=2" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
        -c:v libx264 -preset superfast -pix_fmt yuv420p -profile:v high -level 4.1 -g 24 \
        -c:a "$2" -ac 2 -metadata:s:a:0 language=eng -shortest "$out/$1.tmp.mkv"
    mv "$out/$1.tmp.mkv" "$out/$1.mkv"
}
audio_clip eac3 eac3
audio_clip aac aac

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1080x1920:rate=30:duration=1" \
    -c:v libx264 -preset ultrafast -g 30 "$out/portrait.tmp.mp4"
mv "$out/portrait.tmp.mp4" "$out/portrait.mp4"

# About 118 Mbit/s as stored; converted, it takes a small part of that.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=854x480:rate=24:duration=1" \
    -c:v rawvideo -pix_fmt yuv420p "$out/raw.tmp.mkv"
mv "$out/raw.tmp.mkv" "$out/raw.mkv"

# Twelve minutes of black: one ten-second piece, joined 72 times without
# encoding again.
ffmpeg -nostdin -v error -y \
    -f lavfi -i "color=c=black:size=1280x720:rate=24000/1001:duration=10.01" \
    -f lavfi -i "anullsrc=r=48000:cl=stereo" -t 10.01 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -profile:v high -level 4.1 -g 24 \
    -c:a ac3 -b:a 64k -ac 2 "$out/piece.tmp.mkv"
for _ in $(seq 72); do echo "file 'piece.tmp.mkv'"; done > "$out/pieces.tmp.txt"
ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$out/pieces.tmp.txt" -c copy \
    "$out/twelve.tmp.mkv"
mv "$out/twelve.tmp.mkv" "$out/twelve-minutes.mkv"
rm -f "$out/piece.tmp.mkv" "$out/pieces.tmp.txt"
touch "$stamp"
