"""The module refuses what the library refuses, with the library's message, and adds nothing."""

import numpy as np
import pytest

import velta

POINTS = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]])
NAN_POINTS = np.array([[0.0, 0.0, 0.0], [np.nan, 0.0, 0.0], [0.0, 1.0, 0.0]])
NEGATIVE = np.array([1.0, -0.5, 1.0])
UNIT_X = np.tile([1.0, 0.0, 0.0], (3, 1))


def square_loop():
    vertices = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]])
    return velta.Curve3D(vertices, np.array([[0, 1], [1, 2], [2, 3], [3, 0]]))


def constraints_count(target):
    return (target.nb_value_points, target.nb_gradients, target.nb_tangents)


# (what is given, the call on a fresh Constraints3D, the words the message must hold)
CONSTRAINT_CASES = [
    ("negative value-point weight", lambda c: c.add_value_points(POINTS, [1.0, 2.0, 3.0], NEGATIVE),
     r"weights row 1 is negative"),
    ("negative gradient weight", lambda c: c.add_gradients(POINTS, UNIT_X, NEGATIVE), r"weights row 1 is negative"),
    ("negative tangent weight", lambda c: c.add_tangents(POINTS, UNIT_X, NEGATIVE), r"weights row 1 is negative"),
    ("NaN position", lambda c: c.add_value_points(NAN_POINTS, [1.0, 2.0, 3.0]), r"points row 1"),
    ("NaN value", lambda c: c.add_value_points(POINTS, [1.0, np.nan, 3.0]), r"values row 1"),
    ("NaN weight", lambda c: c.add_value_points(POINTS, [1.0, 2.0, 3.0], [1.0, np.nan, 1.0]), r"weights row 1"),
    ("zero tangent", lambda c: c.add_tangents(POINTS, np.zeros((3, 3))), r"tangents row 0 is the zero vector"),
]


@pytest.mark.parametrize("name, call, message", CONSTRAINT_CASES, ids=[case[0] for case in CONSTRAINT_CASES])
def test_constraints_refuse_bad_rows_and_add_nothing(name, call, message):
    constraints = velta.Constraints3D()
    with pytest.raises(velta.BrevanDataException, match=message):
        call(constraints)
    assert constraints_count(constraints) == (0, 0, 0)


# Workflows take one weight for all their points: the library itself refuses a bad one.
WORKFLOW_CASES = [
    ("single surface, negative weight", velta.SingleSurfaceFromVertices,
     lambda w: w.add_data_points(POINTS, weight=-1.0), r"^\[SingleSurfaceFromVertices::add_data_points\].*-1"),
    ("single surface, NaN weight", velta.SingleSurfaceFromVertices,
     lambda w: w.add_data_points(POINTS, weight=float("nan")), r"^\[SingleSurfaceFromVertices::add_data_points\]"),
    ("box model, negative weight", lambda: velta.BoxModelFromTopography([[0, 0, 0], [1, 1, 1]]),
     lambda w: w.add_topography(POINTS, weight=-1.0), r"^\[BoxModelFromTopography::add_topography\].*-1"),
    ("closed surfaces, negative weight", velta.ClosedSurfacesFromCurves,
     lambda w: w.add_closed_curve_data(square_loop(), spacing=0.1, weight=-1.0), r"weight"),
]


@pytest.mark.parametrize("name, make, call, message", WORKFLOW_CASES, ids=[case[0] for case in WORKFLOW_CASES])
def test_workflows_refuse_bad_weights(name, make, call, message):
    workflow = make()
    with pytest.raises(velta.BrevanDataException, match=message):
        call(workflow)
    # Nothing was kept: the build has no data to work from.
    with pytest.raises(velta.BrevanDataException):
        workflow.build(max_steps=1)


@pytest.mark.parametrize("horizons", [[("A", "f")], [["A", "f", "high"]], ["Aff"], [3.0]])
def test_a_malformed_horizon_is_refused_by_name(horizons):
    vertices = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
    with pytest.raises(velta.BrevanDataException, match=r"^\[implicit_model_from_structural_model\] horizons\[0\]"):
        velta.implicit_model_from_structural_model(vertices, [[0, 1, 2, 3]], {"f": vertices[:, 2]}, horizons)
