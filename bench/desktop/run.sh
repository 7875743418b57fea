#!/usr/bin/env bash
# Frame time of the desktop front-end at 1280 x 720 under Xvfb on Mesa's software OpenGL
# (llvmpipe), and the start-up time to the first drawn login frame.
#   bench/desktop/run.sh [BUILD_DIR] [FRAMES]
# A script, not a CMake target. Uses the tarn of an existing build. Each scene runs 60 frames to settle, then FRAMES frames
# timed one by one (the driver's framestats: whole engine frame, and the drawing alone).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
frames=${2:-600}
tarn="$build/app/tarn"
command -v xvfb-run >/dev/null || { echo "run.sh: xvfb-run is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x "$tarn" ] || { echo "run.sh: no tarn in $build" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1
display=(xvfb-run -a -s "-screen 0 1920x1080x24")

startup=()
for _ in 1 2 3 4 5; do
  line=$(printf 'quit\n' | "${display[@]}" "$tarn" --windowed --drive --mute --verbose 2>&1 >/dev/null |
    sed -n 's/^tarn: first frame drawn \([0-9]*\) ms after start$/\1/p')
  startup+=("$line")
done
echo "start-up to the first drawn login frame (ms, 5 runs): ${startup[*]}"

for scene in Login PlayerIn PlayerOut; do
  reply=$(printf 'frames 60\nframestats %s\nquit\n' "$frames" |
    "${display[@]}" "$tarn" --windowed --drive --mute --scene "$scene" 2>/dev/null | sed -n 2p)
  python3 - "$scene" "$reply" <<'PY'
import json, sys
scene, r = sys.argv[1], json.loads(sys.argv[2])
print(f"{scene:10} {r['width']}x{r['height']} on {r['renderer']}: frame mean {r['meanMs']:.2f} ms "
      f"(median {r['medianMs']:.2f}, p95 {r['p95Ms']:.2f}, max {r['maxMs']:.2f}), "
      f"{r['fps']:.0f} fps; drawing {r['drawMs']:.2f} ms; draw calls {r['drawCalls']} "
      f"({r['sceneDrawCalls']} for {r['instances']} shapes in 3D)")
PY
done
