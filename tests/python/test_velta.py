"""Tests of the Python module: array checks, evaluation, meshes, files, errors and faults."""

import logging
import os

import numpy as np
import pytest

import velta

UNIT_BOX_3D = [[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]]
UNIT_BOX_2D = [[0.0, 0.0], [1.0, 1.0]]


def linear_constraints_3d():
    """Value points of f = x + 2y - z on a lattice filling the unit box."""
    axis = np.linspace(0.1, 0.9, 4)
    points = np.array(np.meshgrid(axis, axis, axis, indexing="ij")).reshape(3, -1).T
    constraints = velta.Constraints3D()
    constraints.add_value_points(points, points @ np.array([1.0, 2.0, -1.0]))
    return constraints


@pytest.fixture(scope="module")
def linear_field_3d():
    return velta.compute_scalar_field(UNIT_BOX_3D, linear_constraints_3d(), max_steps=1)


def test_linear_field_is_reproduced_with_its_gradient(linear_field_3d):
    rng = np.random.default_rng(1)
    points = rng.uniform(0.15, 0.85, size=(200, 3))
    values = linear_field_3d.values(points)
    assert values.shape == (200,) and values.dtype == np.float64
    np.testing.assert_allclose(values, points @ np.array([1.0, 2.0, -1.0]), atol=1e-3)
    gradients = linear_field_3d.gradients(points)
    assert gradients.shape == (200, 3)
    np.testing.assert_allclose(gradients, np.tile([1.0, 2.0, -1.0], (200, 1)), atol=1e-2)


def test_points_outside_the_box_or_not_finite_give_nan(linear_field_3d):
    points = np.array([[0.5, 0.5, 0.5], [1.5, 0.5, 0.5], [-0.1, 0.2, 0.3], [np.nan, 0.5, 0.5]])
    values = linear_field_3d.values(points)
    assert np.isfinite(values[0])
    assert np.isnan(values[1:]).all()
    gradients = linear_field_3d.gradients(points)
    assert np.isfinite(gradients[0]).all() and np.isnan(gradients[1:]).all()
    assert linear_field_3d.values(np.empty((0, 3))).shape == (0,)


@pytest.mark.parametrize(
    "points",
    [
        np.ones((4, 3), dtype=np.int32),
        np.ones((4, 3), dtype=np.float32),
        np.asfortranarray(np.full((4, 3), 0.5)),
        np.full((4, 6), 0.5)[:, ::2],  # strided view
        [[0.5, 0.5, 0.5]] * 4,  # nested lists
    ],
)
def test_accepted_point_arrays(linear_field_3d, points):
    assert linear_field_3d.values(points).shape == (4,)


@pytest.mark.parametrize(
    "points, message",
    [
        (np.ones((4, 2)), r"must have shape \(n, 3\), not \(4, 2\)"),
        (np.ones(3), r"must have shape \(n, 3\), not \(3,\)"),
        (np.ones((2, 3, 1)), r"not \(2, 3, 1\)"),
        (np.ones((4, 3), dtype=bool), "dtype bool"),
        (np.ones((4, 3), dtype=complex), "dtype complex128"),
        (np.array([["a", "b", "c"]]), "dtype <U1"),
        ("points", "dtype <U6"),
        (object(), "dtype object"),
    ],
)
def test_refused_point_arrays(linear_field_3d, points, message):
    with pytest.raises(velta.BrevanDataException, match=r"^\[ScalarField\.values\] .*" + message):
        linear_field_3d.values(points)


def test_refused_constraints_leave_the_constraints_unchanged():
    constraints = velta.Constraints3D()
    constraints.add_value_points([[0.5, 0.5, 0.5]], [1.0])
    cases = [
        (lambda: constraints.add_value_points(np.ones((3, 3)), np.ones(2)), "2 values for 3 points"),
        (lambda: constraints.add_value_points([[0, 0, 0], [1, np.inf, 0]], [1, 2]), "row 1 .* not finite"),
        (lambda: constraints.add_value_points(np.ones((2, 3)), [1, 2], [1, -1]), "row 1 is negative"),
        (lambda: constraints.add_value_points(np.ones((2, 2)), [1, 2]), r"\(n, 3\)"),
        (lambda: constraints.add_tangents([[0, 0, 0], [1, 1, 1]], [[1, 0, 0], [0, 0, 0]]), "row 1 is the zero vector"),
        (lambda: constraints.add_gradients([[0, 0, 0]], [[1, 0]]), r"gradients must have shape \(n, 3\)"),
    ]
    for call, message in cases:
        with pytest.raises(velta.BrevanDataException, match=message):
            call()
    assert (constraints.nb_value_points, constraints.nb_gradients, constraints.nb_tangents) == (1, 0, 0)
    points, values, weights = constraints.value_points()
    np.testing.assert_array_equal(points, [[0.5, 0.5, 0.5]])
    np.testing.assert_array_equal(values, [1.0])
    np.testing.assert_array_equal(weights, [1.0])


def test_library_errors_are_python_exceptions_with_the_library_message(tmp_path):
    with pytest.raises(velta.BrevanDataException, match=r"^\[compute_scalar_field\] No value point"):
        velta.compute_scalar_field(UNIT_BOX_3D, velta.Constraints3D())
    with pytest.raises(ValueError):  # invalid input is also a ValueError
        velta.compute_scalar_field(UNIT_BOX_3D, velta.Constraints3D())
    with pytest.raises(velta.BrevanDataException, match=r"box must have shape \(2, 3\)"):
        velta.compute_scalar_field([[0, 0, 0]], linear_constraints_3d())
    with pytest.raises(velta.BrevanDataException, match="max_steps must be 1 to 4"):
        velta.compute_scalar_field(UNIT_BOX_3D, linear_constraints_3d(), max_steps=9)
    bad = tmp_path / "bad.ts"
    bad.write_text("GOCAD TSurf 1\nTFACE\nVRTX 1 x1 0 0\nEND\n")
    with pytest.raises(velta.BrevanDataException, match=r"^\[read_gocad_tsurf\] .*line 3"):
        velta.read_gocad_tsurf(str(bad))
    assert issubclass(velta.BrevanDataException, velta.BrevanException)
    assert issubclass(velta.BrevanException, RuntimeError)


def test_progress_function_sees_every_iteration_and_can_stop_the_computation():
    seen = []

    def progress(state):
        seen.append(state.iteration)
        return True

    field = velta.compute_scalar_field(UNIT_BOX_3D, linear_constraints_3d(), max_steps=1, progress=progress)
    assert seen and len(field.step_statistics) >= 1
    assert field.step_statistics[0].nb_cells > 0

    with pytest.raises(velta.BrevanException, match="cancelled"):
        velta.compute_scalar_field(UNIT_BOX_3D, linear_constraints_3d(), progress=lambda state: False)

    def failing(state):
        raise KeyError("from the progress function")

    with pytest.raises(KeyError, match="from the progress function"):
        velta.compute_scalar_field(UNIT_BOX_3D, linear_constraints_3d(), progress=failing)


def test_library_log_reaches_python_logging(caplog):
    constraints = velta.Constraints3D()
    constraints.add_value_points([[0.2, 0.2, 0.2], [0.8, 0.8, 0.8]], [0.0, 1.0])
    with caplog.at_level(logging.DEBUG, logger="velta"):
        velta.set_log_level(logging.INFO)
        velta.compute_scalar_field(UNIT_BOX_3D, constraints, max_steps=1)
    records = [r for r in caplog.records if r.name == "velta"]
    # Two points on one line leave two directions free: the library warns about it.
    assert any(r.levelno == logging.WARNING for r in records)


def test_isosurface_of_a_plane_and_its_files(linear_field_3d, tmp_path):
    surface = linear_field_3d.isosurface(0.5)
    vertices, triangles = surface.vertices, surface.triangles
    assert vertices.shape[1] == 3 and triangles.shape[1] == 3 and len(triangles) > 0
    assert triangles.dtype == np.int64 and triangles.max() < len(vertices)
    np.testing.assert_allclose(vertices @ np.array([1.0, 2.0, -1.0]), 0.5, atol=1e-3)
    assert len(linear_field_3d.isosurface(100.0).triangles) == 0

    for name, reader in [("h.ts", velta.read_gocad_tsurf), ("h.obj", velta.read_obj_surface)]:
        path = str(tmp_path / name)
        linear_field_3d.write_isosurface(0.5, path)
        again = reader(path)
        np.testing.assert_allclose(again.vertices, vertices)
        np.testing.assert_array_equal(again.triangles, triangles)
    linear_field_3d.write_active_cells_vtu(str(tmp_path / "cells.vtu"))
    linear_field_3d.write_grid_vti(str(tmp_path / "grid.vti"))
    assert (tmp_path / "cells.vtu").stat().st_size > 0 and (tmp_path / "grid.vti").stat().st_size > 0


def test_file_writers_are_saves_and_keep_their_earlier_names(linear_field_3d, tmp_path):
    surface = linear_field_3d.isosurface(0.5)
    curve = velta.Curve2D([[0, 0], [1, 0], [1, 2]], [[0, 1], [1, 2]])
    cases = [
        ("save_tsurf", "write_gocad_tsurf", surface, "s.ts"),
        ("save_pline", "write_gocad_pline", curve, "c.pl"),
        ("save_obj", "write_obj", curve, "c.obj"),
    ]
    for new, old, mesh, name in cases:
        getattr(velta, new)(mesh, str(tmp_path / ("new_" + name)))
        getattr(velta, old)(mesh, str(tmp_path / ("old_" + name)))
        assert (tmp_path / ("new_" + name)).read_bytes() == (tmp_path / ("old_" + name)).read_bytes()
    for new, old in [("save_grid_vti", "write_grid_vti"), ("save_active_cells_vtu", "write_active_cells_vtu")]:
        getattr(linear_field_3d, new)(str(tmp_path / "new"))
        getattr(linear_field_3d, old)(str(tmp_path / "old"))
        assert (tmp_path / "new").read_bytes() == (tmp_path / "old").read_bytes()
    linear_field_3d.save_isosurface(0.5, str(tmp_path / "h.obj"))
    assert len(velta.read_obj_surface(str(tmp_path / "h.obj")).triangles) == len(surface.triangles)
    points = np.array([[0.0, 1.0], [2.0, 3.0]])
    for verb in ("save", "write"):
        with pytest.raises(velta.BrevanDataException, match=rf"^\[{verb}_gradient_data\] gradients must have shape"):
            getattr(velta, verb + "_gradient_data_2d")(str(tmp_path / "g.csv"), points, np.ones((2, 3)))
    velta.save_value_points_2d(str(tmp_path / "p.csv"), points, [1.0, 2.0])
    np.testing.assert_array_equal(velta.read_value_points_2d(str(tmp_path / "p.csv"))[0], points)


def test_meshes_from_arrays_check_their_indices():
    surface = velta.Surface([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]])
    assert surface.triangles.tolist() == [[0, 1, 2]]
    with pytest.raises(velta.BrevanDataException, match="triangles row 0 refers to vertex 3 of 3"):
        velta.Surface([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 3]])
    with pytest.raises(velta.BrevanDataException, match="integer indices"):
        velta.Surface([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0.0, 1.0, 2.0]])
    curve = velta.Curve2D([[0, 0], [1, 1]], [[0, 1]])
    assert curve.vertices.shape == (2, 2) and curve.edges.tolist() == [[0, 1]]


def layered_constraints_2d():
    """Horizontal layers f = y, raised by 0.3 right of x = 0.5: a fault throw."""
    xs = np.linspace(0.05, 0.95, 19)
    xs = xs[np.abs(xs - 0.5) > 0.04]
    constraints = velta.Constraints2D()
    for value in (0.0, 0.5):
        ys = value + 0.25 + np.where(xs > 0.5, 0.3, 0.0)
        constraints.add_value_points(np.column_stack([xs, ys]), np.full(len(xs), value))
    return constraints


def test_a_fault_offsets_the_layers_and_their_contour_lines():
    fault = velta.Curve2D([[0.5, -0.1], [0.5, 1.1]], [[0, 1]])
    faulted = velta.compute_scalar_field(UNIT_BOX_2D, layered_constraints_2d(), [fault], max_steps=2,
                                         discontinuity_mode=velta.DiscontinuityMode.cut_cells)
    left, right = faulted.values([[0.45, 0.5], [0.55, 0.5]])
    # The layers of the same value sit 0.3 higher on the right: a jump of about 0.3 across the
    # fault, where a continuous field would hardly change over 0.1.
    assert left - right == pytest.approx(0.3, abs=0.06)
    contour = faulted.isosurface(0.25)
    vertices = contour.vertices
    assert isinstance(contour, velta.Curve2D) and len(contour.edges) > 0
    left_y = vertices[vertices[:, 0] < 0.45, 1]
    right_y = vertices[vertices[:, 0] > 0.55, 1]
    assert np.median(right_y) - np.median(left_y) == pytest.approx(0.3, abs=0.05)

    unfaulted = velta.compute_scalar_field(UNIT_BOX_2D, layered_constraints_2d(), max_steps=2)
    left, right = unfaulted.values([[0.45, 0.5], [0.55, 0.5]])
    assert abs(left - right) < 0.2


@pytest.mark.skipif(not os.environ.get("VELTA_DATA_DIR"), reason="no data folder")
def test_constraint_and_fault_files_of_the_claudius_data():
    folder = os.path.join(os.environ["VELTA_DATA_DIR"], "claudius")
    points, values, weights = velta.read_value_points(os.path.join(folder, "BPoints.csv"), value_column="Strati",
                                                      keep_column="Cutoff", keep_below=0.1)
    assert points.shape[1] == 3 and len(points) == len(values) == len(weights) > 100
    assert (values == 60).all()
    fault = velta.read_gocad_tsurf(os.path.join(folder, "Fault.ts"))
    assert len(fault.triangles) > 0
    with pytest.raises(velta.BrevanDataException, match=r"^\[read_value_points\]"):
        velta.read_value_points(os.path.join(folder, "BPoints.csv"))  # no "Value" column


INTERRUPTED_CHILD = """
import signal
import sys
import time
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with SIGINT ignored
import numpy as np
import velta
rng = np.random.default_rng(3)
points = rng.uniform(0, 1, size=(2000, 3))
constraints = velta.Constraints3D()
constraints.add_value_points(points, np.sin(6 * points[:, 0]) + points[:, 2])
started = []
def progress(state):
    if not started:
        started.append(True)
        print("started", flush=True)
    # Keep every iteration slow enough that the interrupt always arrives before the end,
    # however fast the machine.
    time.sleep(0.02)
    return True
try:
    velta.compute_scalar_field([[0, 0, 0], [1, 1, 1]], constraints, max_steps=4, progress=progress)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(3)
print("finished", flush=True)
"""


def test_ctrl_c_interrupts_a_computation():
    import signal
    import subprocess
    import sys
    import time

    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.2)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        output, _ = child.communicate(timeout=60)
        assert output.strip() == "interrupted" and child.returncode == 3
        assert time.monotonic() - sent < 10.0
    finally:
        if child.poll() is None:
            child.kill()


def test_every_public_class_and_function_has_a_docstring():
    missing = []
    for name in dir(velta):
        if name.startswith("_"):
            continue
        item = getattr(velta, name)
        if not callable(item):
            continue
        if not (item.__doc__ or "").strip():
            missing.append(name)
        if isinstance(item, type):
            for member_name, member in vars(item).items():
                if member_name.startswith("_") or not hasattr(member, "__doc__"):
                    continue
                if hasattr(item, "__members__") and member_name in ("name", "value"):
                    continue  # the enumerations' own attributes
                doc = (member.__doc__ or "").strip()
                if not doc or doc.startswith(member_name + "(") and "\n" not in doc:
                    missing.append(f"{name}.{member_name}")
    assert not missing


def test_constraint_tables_read_back_exactly(tmp_path):
    rng = np.random.default_rng(5)
    points, values, weights = rng.normal(size=(20, 3)) * 1e5, rng.normal(size=20), rng.uniform(size=20)
    path = str(tmp_path / "points.csv")
    velta.write_value_points(path, points, values, weights)
    for written, read in zip((points, values, weights), velta.read_value_points(path)):
        np.testing.assert_array_equal(written, read)
    vectors = rng.normal(size=(20, 2))
    path = str(tmp_path / "gradients.csv")
    velta.write_gradient_data_2d(path, points[:, :2], vectors)
    read_points, read_vectors, read_weights = velta.read_gradient_data_2d(path)
    np.testing.assert_array_equal(read_vectors, vectors)
    np.testing.assert_array_equal(read_weights, np.ones(20))
    with pytest.raises(velta.BrevanDataException, match=r"^\[write_tangential_data\] tangents must have shape"):
        velta.write_tangential_data(path, points, vectors)
