"""Tests of the implicit-model workflows from Python: units, implicit values, faults, errors."""

import numpy as np
import pytest

import velta


def cube_solid(n=3):
    """The unit cube in n^3 cells of six tetrahedra around one diagonal."""
    axis = np.linspace(0.0, 1.0, n + 1)
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
    vertices = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)

    def vertex(i, j, k):
        return (k * (n + 1) + j) * (n + 1) + i

    tetrahedra = []
    for k in range(n):
        for j in range(n):
            for i in range(n):
                for order in ([0, 1, 2], [0, 2, 1], [1, 0, 2], [1, 2, 0], [2, 0, 1], [2, 1, 0]):
                    at = [i, j, k]
                    tet = [vertex(*at)]
                    for axis_index in order:
                        at[axis_index] += 1
                        tet.append(vertex(*at))
                    a, b, c, d = vertices[tet]
                    if np.dot(b - a, np.cross(c - a, d - a)) < 0:
                        tet[2], tet[3] = tet[3], tet[2]
                    tetrahedra.append(tet)
    return vertices, np.array(tetrahedra)


def test_structural_model_units_and_values():
    vertices, tetrahedra = cube_solid()
    f = 10.0 * vertices[:, 2]
    model = velta.implicit_model_from_structural_model(
        vertices, tetrahedra, {"f": f}, [("H", "f", 5.0)], units=["lower", "upper"])
    blocks = model.blocks
    assert len(blocks) == 2
    for block in blocks:
        z = block["vertices"][:, 2]
        assert block["unit"] == ("upper" if z.mean() > 0.5 else "lower")
        np.testing.assert_allclose(block["implicit_values"], 10.0 * z, atol=1e-12)
        assert block["tetrahedra"].shape[1] == 4
    (horizon,) = model.horizons
    assert horizon["name"] == "H" and horizon["isovalue"] == 5.0
    (surface,) = horizon["surfaces"]
    np.testing.assert_allclose(surface.vertices[:, 2], 0.5)


def test_solid_cut_by_a_fault_with_boundaries(tmp_path):
    vertices, tetrahedra = cube_solid(4)
    # Values jump by 5 across x = 0.5; the fault repair gives each side its own values.
    f = 10.0 * vertices[:, 2] + np.where(vertices[:, 0] > 0.5, 5.0, 0.0)
    fault = velta.Surface([[0.5, -1, -1], [0.5, 2, -1], [0.5, 2, 2], [0.5, -1, 2]],
                          [[0, 1, 2], [0, 2, 3]])
    model = velta.implicit_model_from_solid(
        vertices, tetrahedra, {"f": f}, [("H", "f", 2.0)], faults=[fault])
    assert model.nb_faults == 1
    blocks = model.blocks
    assert len(blocks) == 3
    for block in blocks:
        points = block["vertices"]
        right = points[:, 0].mean() > 0.5
        assert block["unit"] == ("U1" if right or points[:, 2].mean() > 0.2 else "U0")
        expected = 10.0 * points[:, 2] + (5.0 if right else 0.0)
        np.testing.assert_allclose(block["implicit_values"], expected, atol=1e-9)
    path = tmp_path / "model.vtm"
    model.save_vtm(str(path))
    assert path.exists()


def test_bad_settings_are_refused():
    vertices, tetrahedra = cube_solid(1)
    f = vertices[:, 2]
    with pytest.raises(velta.BrevanDataException, match="unit names"):
        velta.implicit_model_from_structural_model(
            vertices, tetrahedra, {"f": f}, [("H", "f", 0.5)], units=["only one"])
    with pytest.raises(velta.BrevanDataException, match="one value per vertex"):
        velta.implicit_model_from_solid(vertices, tetrahedra, {"f": f[:3]}, [("H", "f", 0.5)])
    with pytest.raises(velta.BrevanDataException, match="scalar function 'g'"):
        velta.implicit_model_from_structural_model(
            vertices, tetrahedra, {"f": f}, [("H", "g", 0.5)])
    with pytest.raises(velta.BrevanDataException, match="not in the stack"):
        velta.implicit_model_from_solid(
            vertices, tetrahedra, {"f": f}, [("H", "f", 0.5)], unit_functions={"nowhere": "f"})
