"""Cross-sections of an implicit model from Python: units, horizon lines, values, errors."""

import numpy as np
import pytest

import velta
from test_implicit_models import cube_solid


def test_vertical_section_of_a_two_unit_cube():
    vertices, tetrahedra = cube_solid()
    model = velta.implicit_model_from_structural_model(
        vertices, tetrahedra, {"f": 10.0 * vertices[:, 2]}, [("H", "f", 5.0)],
        units=["lower", "upper"])
    section = velta.extract_cross_section(model, 0, 0.4)
    units = sorted(surface["unit"] for surface in section["surfaces"])
    assert units == ["lower", "upper"]
    for surface in section["surfaces"]:
        # Coordinates (y, z); the implicit value is 10 z on every vertex.
        np.testing.assert_allclose(surface["implicit_values"], 10.0 * surface["vertices"][:, 1],
                                   atol=1e-9)
    horizon_lines = [line for line in section["lines"] if line["horizon"] == "H"]
    assert len(horizon_lines) == 1
    np.testing.assert_allclose(horizon_lines[0]["segments"][:, :, 1], 0.5)


def test_axis_three_is_refused():
    vertices, tetrahedra = cube_solid(1)
    model = velta.implicit_model_from_structural_model(
        vertices, tetrahedra, {"f": vertices[:, 2]}, [("H", "f", 0.5)])
    with pytest.raises(Exception, match="Give an axis direction between 0 and 2"):
        velta.extract_cross_section(model, 3, 0.0)
