# Sourced by the scripts that run Windows programs: a private, headless Wine
# prefix with a null sound device, and a server already running so that no
# Wine service holds on to the pipes of the test runner.
#   source scripts/wine-env.sh [PREFIX_DIR]
wine_root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine}"
mkdir -p "$wine_root/home"
export WINEPREFIX="$wine_root/prefix"
export HOME="$wine_root/home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# No sound card here: give Wine's audio a null device instead of letting it crash.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
fi
# (It answers 2 when a server of this prefix is running already, which is as good.)
wineserver -p >/dev/null 2>&1 </dev/null || true
wineboot >/dev/null 2>&1 </dev/null
