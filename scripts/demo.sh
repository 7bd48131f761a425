#!/usr/bin/env bash
# Installs what is missing, builds the example programs and runs the demonstration on the
# Claudius data set: a 3D model of four horizons, dips and a fault (velta-claudius-model),
# then a 2D model of one seismic crossline (velta-claudius-section), then the field made a
# tetrahedral model split along the four horizons (velta-claudius-meshed-model), then a
# geological model with units, horizons and the fault, and two vertical sections of it
# (velta-claudius-implicit-model).
# Results go to ./velta-output (override with the first argument): model.vti, section.vti
# and value_points.vtp for ParaView, *.vtm models and sections, section_*.png pictures,
# steps.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-velta-output}"
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)" \
  --target velta-claudius-model velta-claudius-section velta-claudius-meshed-model \
  velta-claudius-implicit-model
echo "== 3D model of the Claudius data set"
./build/release/examples/velta-claudius-model --output "$output"
echo
echo "== 2D model of the Claudius crossline"
./build/release/examples/velta-claudius-section --output "$output"
echo
echo "== The Claudius field made a tetrahedral model, its four horizons inserted"
./build/release/examples/velta-claudius-meshed-model --output "$output"
echo
echo "== The Claudius field made a geological model: units between the horizons, fault blocks"
./build/release/examples/velta-claudius-implicit-model --output "$output"
echo
echo "Results in $output/:"
ls -1 "$output"
