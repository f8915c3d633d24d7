#!/usr/bin/env bash
# Builds Sparkloom and runs every test: the plain build first, then all tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the tests of the threaded parts (the simulation,
# the writer of recovery copies) under ThreadSanitizer, then the Windows build's tests under Wine (the
# editor's among them when Qt for Windows is in the cache: scripts/windows.sh qt).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target simulation_tests app_tests
ctest --preset tsan -j "$jobs" -R '^(simulation_tests\.|app_tests\.DocumentRecovery\.)'
scripts/windows.sh test
