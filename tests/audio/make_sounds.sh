#!/usr/bin/env bash
# Makes the sound files the audio tests decode, with sox, into OUTDIR:
#   formats/   one short 440 Hz tone at half level (2205 frames at 22050 Hz)
#              in every format the Linux decoder is tested with
#   startup/   a train folder for the start-up log, decoded on Linux and,
#              under Wine, by Media Foundation (16-bit and float WAV, Ogg
#              Vorbis and MP3 only: Wine's 8- and 24-bit WAV give no samples)
#   frames.wav a 2-second mono tone, long enough to watch it play
#   runback/   a train folder with only kamujiku/reverser2.wav, a 2-second tone
set -euo pipefail
out="$1"
rm -rf "$out"
mkdir -p "$out/formats" "$out/startup/kamujiku" "$out/startup/air" "$out/runback/kamujiku"

tone() {  # tone FILE CHANNELS [sox output options...]
  local file="$1" channels="$2"
  shift 2
  sox -q -n -r 22050 -c "$channels" "$@" "$file" synth 0.1 sine 440 vol 0.5
}

f="$out/formats"
tone "$f/u8.wav" 1 -b 8 -e unsigned-integer
tone "$f/s16.wav" 1 -b 16 -e signed-integer
tone "$f/s24.wav" 2 -b 24 -e signed-integer
tone "$f/s32.wav" 1 -b 32 -e signed-integer
tone "$f/float.wav" 2 -b 32 -e floating-point
tone "$f/tone.flac" 1 -b 16
tone "$f/tone.ogg" 2 -C 3
tone "$f/tone.mp3" 1 -C 128
tone "$f/s8.aiff" 1 -b 8 -e signed-integer
tone "$f/ulaw.wav" 1 -e u-law
tone "$f/alaw.wav" 1 -e a-law
tone "$f/ima.wav" 1 -e ima-adpcm
tone "$f/ms.wav" 2 -e ms-adpcm
tone "$f/s24.flac" 2 -b 24

s="$out/startup"
tone "$s/kamujiku/start1.wav" 1 -b 16 -e signed-integer
tone "$s/kamujiku/watari.wav" 2 -b 32 -e floating-point
tone "$s/kamujiku/shindan1.ogg" 1 -C 3
tone "$s/kamujiku/shindan2.mp3" 1 -C 128
tone "$s/airloop.wav" 1 -b 16 -e signed-integer
printf 'RIFF but not a sound file\n' > "$s/kamujiku/broken.wav"
printf 'no sound at all\n' > "$s/air/notes.txt"

sox -q -n -r 22050 -c 1 -b 16 -e signed-integer "$out/frames.wav" synth 2 sine 440 vol 0.5
cp "$out/frames.wav" "$out/runback/kamujiku/reverser2.wav"
touch "$out/stamp"
