#!/bin/sh
# Builds a peer CPU engine's benchmark and quantize programs from its source
# and writes the random-weight models of bench_llm_decode for the side-by-side
# mode, all outside this repository.
#
# usage: bench/peer_setup.sh PEER_SOURCE WORK_FOLDER
#
# PEER_SOURCE is an unpacked source tree of the peer (with its gguf-py); the
# build goes to WORK_FOLDER/build (CPU only, native, Release, no network
# libraries) and the models to WORK_FOLDER/{f16,q8_0,q4_0}.gguf.
set -eu
if [ $# -ne 2 ]; then
    sed -n 6p "$0" | sed 's/^# //' >&2
    exit 2
fi
src=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${VARNELITH_JOBS:-3}

# Examples stay configured: older trees keep the benchmark among them (only
# the two targets below are built either way).
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DGGML_NATIVE=ON -DGGML_CCACHE=OFF -DLLAMA_CURL=OFF -DLLAMA_OPENSSL=OFF \
    -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=ON -DLLAMA_BUILD_SERVER=OFF \
    -DLLAMA_BUILD_UI=OFF -DLLAMA_BUILD_WEBUI=OFF
cmake --build "$work/build" -j "$jobs" --target llama-bench llama-quantize

[ -f "$work/f16.gguf" ] || /usr/bin/python3 "$here/peer_models.py" "$src/gguf-py" "$work/f16.gguf"
# --pure: every tensor, the tied embedding too, in the one type.
for t in q8_0 q4_0; do
    [ -f "$work/$t.gguf" ] || "$work/build/bin/llama-quantize" --pure "$work/f16.gguf" "$work/$t.gguf" "$(echo $t | tr a-z A-Z)" "$jobs"
done
ls -l "$work"/*.gguf
