#!/usr/bin/env bash
# Makes the sound files of the example train with sox, into the train folder
# TRAIN (normally a copy of examples/train):
#   motor/motor.wav, gear.wav, blower.wav    the three looping motor sounds
#   kamujiku/*.wav                            the camshaft controller's sounds
#   air/sap.wav, air/bc.wav, airloop.wav      the brake air sounds
# Short 16-bit WAVs at 11025 Hz (mono; watari.wav is stereo), which both the
# Linux decoder and Media Foundation under Wine decode. -R makes the noise
# repeatable, so every run gives the same files.
#   scripts/make-example-sounds.sh TRAIN
set -euo pipefail
train="${1:?usage: make-example-sounds.sh TRAIN}"
mkdir -p "$train/motor" "$train/kamujiku" "$train/air"

# Every sound is centred on zero: noise (brown noise most of all) comes out
# of sox with a DC offset, which would push the mix off centre and click
# where a voice starts or stops. The offset sox's stats measure is shifted
# away, which keeps a loop's ends joining as they did.
sound() {  # sound FILE CHANNELS SOX-EFFECTS...
  local file="$1" channels="$2" made="$train/$1.made.wav" offset
  shift 2
  sox -R -q -n -r 11025 -c "$channels" -b 16 -e signed-integer "$made" "$@"
  offset=$(sox "$made" -n stats 2>&1 | awk '/^DC offset/ { print $3 }')
  sox -R -q "$made" "$train/$file" dcshift "$(awk -v dc="$offset" 'BEGIN { printf "%.6f", -dc }')"
  rm -f "$made"
}

# Looping motor sounds: whole periods in one second, so the loop joins smoothly.
sound motor/motor.wav 1 synth 1 sine 110 sine mix 220 sine mix 330 vol 0.8
sound motor/gear.wav 1 synth 1 sine 440 sine mix 880 vol 0.5
sound motor/blower.wav 1 synth 1 brownnoise vol 0.4

# The camshaft: clicks, ratchet runs and breaker bangs.
click() {  # click FILE LENGTH FREQUENCY
  sound "$1" 1 synth "$2" square "$3" vol 0.3 fade q 0.005 "$2" 0.05
}
ratchet() {  # ratchet FILE LENGTH RATE
  sound "$1" 1 synth "$2" pinknoise synth square amod "$3" vol 0.4 fade q 0.02 "$2" 0.1
}
click kamujiku/reset.wav 0.3 180
click kamujiku/start1.wav 0.25 240
click kamujiku/start2.wav 0.25 300
ratchet kamujiku/reverser1.wav 0.8 20
ratchet kamujiku/reverser2.wav 1.0 16
ratchet kamujiku/reverser3.wav 0.6 24
click kamujiku/notchoff.wav 0.3 150
sound kamujiku/breakeroff.wav 1 synth 0.4 whitenoise vol 0.5 fade q 0.002 0.4 0.35
click kamujiku/shindan1.wav 0.15 400
click kamujiku/shindan2.wav 0.15 360
sound kamujiku/watari.wav 2 synth 0.4 square 200 square 210 vol 0.3 fade q 0.01 0.4 0.1

# Brake air: the release blast and the loop of air flowing into the cylinders.
sound air/sap.wav 1 synth 0.8 whitenoise vol 0.5 fade q 0.01 0.8 0.6
sound air/bc.wav 1 synth 1 pinknoise vol 0.3
sound airloop.wav 1 synth 1 pinknoise vol 0.3
