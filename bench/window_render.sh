#!/usr/bin/env bash
# File > Render in the running application against vandrel-render, on the same workspace, as
# a user runs them: `vandrel` on a private X server (Xvfb, Openbox), Ctrl+R, Return in the
# "Output" dialog on the offered output (a PNG sequence beside the workspace), timed from the
# key to the "Render finished" window; then vandrel-render of the same workspace timed as a
# whole process. The two alternate, RUNS pairs (default 3), and each pair prints its times and
# ratio (window time / vandrel-render's; aim: at most 1.1).
#
#   bench/window_render.sh WORKSPACE [RUNS]
#
# The workspace is copied into a scratch folder, so the window's output lands there. Needs a
# release build; installs xvfb, openbox and xdotool when run as root. Not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
workspace=$(realpath "$1")
runs=${2:-3}
app=$PWD/build/release/app
[[ -x $app/vandrel && -x $app/vandrel-render ]] || {
  echo "bench/window_render.sh: build the release preset first" >&2
  exit 1
}
missing=()
for p in xvfb openbox xdotool bc; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  [[ $(id -u) -eq 0 ]] || { echo "bench/window_render.sh: missing ${missing[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-window-render-XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

display=99
while [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# Seconds from Return in the output dialog to the "Render finished" window.
window_render() {
  local scratch=$work/window$1
  mkdir -p "$scratch/config" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  cp "$workspace" "$scratch/"
  env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch/config" \
    XDG_RUNTIME_DIR="$scratch/runtime" "$app/vandrel" "$scratch/$(basename "$workspace")" \
    >"$scratch/vandrel.log" 2>&1 &
  local pid=$! main="" found=""
  pids+=("$pid")
  # xdotool's search matches any one of its conditions unless told --all: by the process alone
  # it would take any window of the application (a palette) for the one wanted.
  for _ in $(seq 600); do
    main=$(xdotool search --all --onlyvisible --pid "$pid" --name vandrel 2>/dev/null |
      head -n 1 || true)
    [[ -n $main ]] && break
    sleep 0.1
  done
  sleep 2
  # File > Render opens the "Output" dialog. Ctrl+R is pressed again while it has not shown
  # (a key sent before the main window had the focus is lost), and the dialog is activated
  # before Return: a Return that reaches another window renders nothing.
  local dialog=""
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers ctrl+r
    for _ in $(seq 100); do
      dialog=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Output$' 2>/dev/null |
        head -n 1 || true)
      [[ -n $dialog ]] && break
      sleep 0.1
    done
    [[ -n $dialog ]] && break
  done
  [[ -n $dialog ]] || { echo "bench/window_render.sh: no Output dialog after Ctrl+R" >&2; exit 1; }
  sleep 1
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  local start end
  start=$(date +%s.%N)
  xdotool key --clearmodifiers Return
  found=""
  for _ in $(seq 12000); do
    found=$(xdotool search --all --onlyvisible --pid "$pid" --name "^Render (finished|failed)$" \
      2>/dev/null | head -n 1 || true)
    [[ -n $found ]] && break
    sleep 0.05
  done
  end=$(date +%s.%N)
  local outcome=""
  [[ -n $found ]] && outcome=$(xdotool getwindowname "$found" 2>/dev/null || true)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $found ]] || { echo "bench/window_render.sh: no end of the render seen" >&2; exit 1; }
  # The output lands beside the workspace copy; a render that wrote nothing is no time.
  local written
  written=$(find "$scratch" -maxdepth 1 -name '*.png' | wc -l)
  if [[ $outcome == "Render failed" || $written -eq 0 ]]; then
    echo "bench/window_render.sh: File > Render ${outcome:-ended} with $written frames written" >&2
    tail -n 20 "$scratch/vandrel.log" >&2
    exit 1
  fi
  echo "$end - $start" | bc
}

headless_render() {
  local scratch=$work/headless$1
  mkdir -p "$scratch/config"
  local start end
  start=$(date +%s.%N)
  XDG_CONFIG_HOME="$scratch/config" "$app/vandrel-render" --app-dir "$app" \
    -o "$scratch/f.####.png" "$workspace" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for ((run = 1; run <= runs; ++run)); do
  window=$(window_render "$run")
  headless=$(headless_render "$run")
  printf 'run %d: File > Render %.2f s, vandrel-render %.2f s\n' "$run" "$window" "$headless"
  printf 'window/vandrel-render: time ratio %.2f (window time / vandrel-render; aim: at most 1.1)\n' \
    "$(echo "$window / $headless" | bc -l)"
  rm -rf "$work/window$run" "$work/headless$run"
done
