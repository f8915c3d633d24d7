#!/usr/bin/env bash
# Builds Sparkloom (optimised) and shows what it reads from the bundled example effects.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
cli=build/release/cli/sparkloom-cli
"$cli" info build/release/examples/*.ale
"$cli" validate build/release/examples
