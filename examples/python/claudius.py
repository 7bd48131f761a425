#!/usr/bin/env python3
"""The Claudius model from Python: four horizons and a fault, the fit of every horizon, and a
vertical section through the model drawn with matplotlib.

Usage: claudius.py [DATA_DIR] [--steps N] [--output section.png]
DATA_DIR defaults to examples/data/claudius beside this script.
"""

import argparse
import logging
import os
import time

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import velta  # noqa: E402

HORIZONS = "ABCD"
BOX = [[548800.0, 7816600.0, -11010.0], [552500.0, 7822000.0, -8400.0]]
SECTION_X = 550551.8105  # the crossline along which the [A-D]Section.csv picks lie


def horizon_fit(field, points, value):
    """Mean and std, in metres, of the first-order distance |f - value| / |grad f| from the
    points to the computed isosurface of their value, over the points where f is defined."""
    values = field.values(points)
    gradients = np.linalg.norm(field.gradients(points), axis=1)
    distances = np.abs(values - value) / gradients
    distances = distances[np.isfinite(distances)]
    return len(distances), distances.mean(), distances.std()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", nargs="?", default=os.path.join(here, "..", "data", "claudius"))
    parser.add_argument("--steps", type=int, default=3, help="grid refinements (1 to 4)")
    parser.add_argument("--output", default="claudius_section.png")
    args = parser.parse_args()
    logging.basicConfig(level=logging.INFO, format="%(name)s %(levelname)s %(message)s")

    constraints = velta.Constraints3D()
    horizons = {}
    for name in HORIZONS:
        points, values, weights = velta.read_value_points(
            os.path.join(args.data, f"{name}Points.csv"), value_column="Strati")
        constraints.add_value_points(points, values, weights)
        horizons[name] = (points, values[0])
    fault = velta.read_gocad_tsurf(os.path.join(args.data, "Fault.ts"))

    start = time.perf_counter()
    field = velta.compute_scalar_field(BOX, constraints, [fault], max_steps=args.steps)
    print(f"computed in {time.perf_counter() - start:.1f} s on "
          f"{field.step_statistics[-1].nb_cells} cells")

    print("horizon  value  evaluated  mean (m)  std (m)")
    for name, (points, value) in horizons.items():
        count, mean, std = horizon_fit(field, points, value)
        print(f"{name:>7} {value:6g} {count:10d} {mean:9.2f} {std:8.2f}")

    # The vertical section along the crossline: one evaluation call for the whole picture.
    ys = np.linspace(BOX[0][1], BOX[1][1], 400)
    zs = np.linspace(BOX[0][2], BOX[1][2], 250)
    grid_y, grid_z = np.meshgrid(ys, zs)
    section = np.column_stack([np.full(grid_y.size, SECTION_X), grid_y.ravel(), grid_z.ravel()])
    values = field.values(section).reshape(grid_y.shape)

    figure, axes = plt.subplots(figsize=(10, 6))
    image = axes.pcolormesh(grid_y, grid_z, np.ma.masked_invalid(values), cmap="viridis",
                            shading="auto")
    figure.colorbar(image, ax=axes, label="Strati value")
    levels = sorted(value for _, value in horizons.values())
    contours = axes.contour(grid_y, grid_z, np.ma.masked_invalid(values), levels=levels,
                            colors="black", linewidths=1.2)
    axes.clabel(contours, fmt="%g", fontsize=8)
    for index, name in enumerate(HORIZONS):
        picks, _, _ = velta.read_value_points(os.path.join(args.data, f"{name}Section.csv"),
                                              value_column="Strati")
        axes.scatter(picks[:, 1], picks[:, 2], s=4, color="red",
                     label="Crossline picks (not used by the model)" if index == 0 else None)
    axes.plot([], [], color="black", label="Computed horizons (isolines of their values)")
    axes.set_xlabel("Y (m)")
    axes.set_ylabel("Z (m)")
    axes.set_title(f"Claudius: vertical section at X = {SECTION_X:.0f} m")
    axes.ticklabel_format(useOffset=False, style="plain")
    axes.legend(loc="lower left", fontsize=8)
    figure.tight_layout()
    figure.savefig(args.output, dpi=120)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
