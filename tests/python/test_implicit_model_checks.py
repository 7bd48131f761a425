"""The implicit-model workflows refuse, from Python as from C++, horizons they cannot place."""

import math

import numpy as np
import pytest

import velta

from test_implicit_models import cube_solid

WORKFLOWS = [
    ("implicit_model_from_structural_model", "ImplicitModelFromStructuralModel"),
    ("implicit_model_from_solid", "ImplicitModelFromSolid"),
]

CASES = [
    # (title, horizons bottom to top, expected in the message)
    ("reversed", [("A", "f", 0.75), ("B", "f", 0.25)], "runs against the elevation"),
    ("not monotone", [("A", "f", 0.2), ("B", "f", 0.8), ("C", "f", 0.5)], "do not run one way"),
    ("one isovalue twice", [("A", "f", 0.5), ("B", "f", 0.5)], "hold the same isovalue"),
    ("crossing", [("A", "f", 0.5), ("B", "g", 0.5)], "cross"),
    ("NaN isovalue", [("A", "f", math.nan)], "not finite"),
]


@pytest.mark.parametrize("workflow, cpp_name", WORKFLOWS)
@pytest.mark.parametrize("title, horizons, expected", CASES, ids=[case[0] for case in CASES])
def test_horizons_the_model_cannot_place_are_refused(workflow, cpp_name, title, horizons, expected):
    vertices, tetrahedra = cube_solid(2)
    functions = {"f": vertices[:, 2], "g": vertices[:, 2] + vertices[:, 0]}
    with pytest.raises(velta.BrevanDataException, match=expected) as error:
        getattr(velta, workflow)(vertices, tetrahedra, functions, horizons)
    assert str(error.value).startswith("[" + cpp_name), str(error.value)


def test_horizon_outside_the_model_is_built_as_absent():
    vertices, tetrahedra = cube_solid(2)
    model = velta.implicit_model_from_structural_model(
        vertices, tetrahedra, {"f": vertices[:, 2]}, [("A", "f", 0.5), ("B", "f", 3.0)])
    assert sorted(block["unit"] for block in model.blocks) == ["U0", "U1"]
    surfaces = {horizon["name"]: len(horizon["surfaces"]) for horizon in model.horizons}
    assert surfaces == {"A": 1, "B": 0}
    for block in model.blocks:
        assert np.all(np.isfinite(block["implicit_values"]))
