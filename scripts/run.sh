#!/usr/bin/env bash
# Builds Sparkloom (optimised) and starts the editor on a bundled example effect with its textures.
# Without a desktop session the editor runs on a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
# The editor reads ./shader and keeps its window layout in the folder it starts in.
cd build/release
editor=(app/sparkloom examples/fountain.ale examples/sparkloom_examples.txm "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No desktop session found: starting the editor under xvfb-run." >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "${editor[@]}"
fi
exec "${editor[@]}"
