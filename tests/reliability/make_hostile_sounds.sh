#!/usr/bin/env bash
# Makes the sound files of the hostile train folders into OUTDIR: truncated,
# lying and exotic WAVs, and other formats under a .wav name.
set -euo pipefail
out="$1"
rm -rf "$out"
mkdir -p "$out"
tone() {  # tone FILE RATE CHANNELS [sox output options...]
  local file="$1" rate="$2" channels="$3"
  shift 3
  sox -q -n -r "$rate" -c "$channels" "$@" "$file" synth 0.2 sine 440 vol 0.5
}
: > "$out/empty.wav"
printf 'RIFF\x10\x00\x00\x00WAVEfmt \xff\xff\xff\xff' > "$out/bad_header.wav"
tone "$out/u8.wav" 22050 1 -b 8 -e unsigned-integer
tone "$out/s24.wav" 22050 2 -b 24 -e signed-integer
tone "$out/float.wav" 22050 2 -b 32 -e floating-point
tone "$out/channels8.wav" 22050 8 -b 16 -e signed-integer
tone "$out/rate192k.wav" 192000 2 -b 16 -e signed-integer
tone "$out/ogg.wav" 22050 1 -t ogg -C 3
tone "$out/mp3.wav" 22050 1 -t mp3 -C 128
# Cut in the middle of its data, the header still claiming all of it.
tone "$out/s16.wav" 22050 1 -b 16 -e signed-integer
head -c 3000 "$out/s16.wav" > "$out/truncated.wav"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def wav(name, fmt_tag, channels, rate, bits, data, data_size=None, riff_size=None):
    block = channels * bits // 8
    fmt = struct.pack('<HHIIHH', fmt_tag, channels, rate, (rate * block) & 0xFFFFFFFF, block & 0xFFFF, bits)
    size = len(data) if data_size is None else data_size
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', size) + data
    riff = len(body) if riff_size is None else riff_size
    open(f'{out}/{name}', 'wb').write(b'RIFF' + struct.pack('<I', riff) + body)
nan = struct.pack('<f', float('nan'))
inf = struct.pack('<f', float('inf'))
# Float samples that are not numbers, or infinite, or huge.
wav('nan_samples.wav', 3, 1, 22050, 32, (nan + inf + struct.pack('<f', -3e38)) * 2000)
# A data chunk that claims 4 GB, with a few bytes behind it.
wav('lying_size.wav', 1, 1, 22050, 16, b'\x00\x01' * 100, data_size=0xFFFFFFF0, riff_size=0xFFFFFFF8)
# 65535 channels and a rate of 4 billion.
wav('absurd_format.wav', 1, 65535, 0xFFFFFFFF & 4000000000, 16, b'\x00' * 4096)
PY
touch "$out/stamp"
