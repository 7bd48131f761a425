"""Tests of the workflows in the Python module: closed surfaces through curves."""

import numpy as np
import pytest

import velta


def loops(*polygons):
    """A Curve3D of closed loops, one per (n, 3) array of vertices."""
    vertices, edges = [], []
    for polygon in polygons:
        first = sum(len(v) for v in vertices)
        n = len(polygon)
        vertices.append(np.asarray(polygon, dtype=float))
        edges.extend((first + i, first + (i + 1) % n) for i in range(n))
    return velta.Curve3D(np.vstack(vertices), np.array(edges))


def ellipse(a, b, z, n=32):
    t = 2 * np.pi * np.arange(n) / n
    return np.column_stack([a * np.cos(t), b * np.sin(t), np.full(n, z)])


def test_a_loop_gives_one_on_the_curve_zero_inside_and_two_outside():
    workflow = velta.ClosedSurfacesFromCurves()
    workflow.add_closed_curve_data(loops(ellipse(2.0, 1.0, 0.0, 24)), spacing=0.05, weight=2.0)
    points, values, weights = workflow.constraints.value_points()
    assert points.shape == (72, 3)
    radius = np.hypot(points[:, 0] / 2.0, points[:, 1])
    assert np.all(np.abs(radius[values == 1.0] - 1.0) < 1e-12)
    assert np.all(radius[values == 0.0] < 1.0) and np.all(radius[values == 2.0] > 1.0)
    np.testing.assert_array_equal(weights[values == 1.0], 4.0)
    np.testing.assert_array_equal(weights[values != 1.0], 1.5)


def test_bad_curves_raise_and_add_nothing():
    workflow = velta.ClosedSurfacesFromCurves()
    degenerate = loops([[0, 0, 0], [0, 0, 0], [1, 1, 0]])
    with pytest.raises(velta.BrevanDataException, match=r"\[Point::operator/\]"):
        workflow.add_closed_curve_data(degenerate, spacing=0.1)
    with pytest.raises(ValueError, match="spacing"):
        workflow.add_closed_curve_data(loops(ellipse(1, 1, 0)), spacing=-1.0)
    assert workflow.constraints.nb_value_points == 0
    with pytest.raises(velta.BrevanDataException, match="No closed curve"):
        workflow.build(max_steps=1)
    with pytest.raises(velta.BrevanDataException, match="max_steps"):
        workflow.build(max_steps=0)


def test_ellipsoid_contours_give_one_closed_surface_near_the_ellipsoid():
    a, b, c = 3.0, 2.0, 1.5
    heights = [-1.0, -0.5, 0.0, 0.5, 1.0]
    contours = [ellipse(a * s, b * s, z, 48) for z in heights for s in [np.sqrt(1 - (z / c) ** 2)]]
    workflow = velta.ClosedSurfacesFromCurves()
    workflow.add_closed_curve_data(loops(*contours), spacing=0.2)
    calls = []
    surfaces = workflow.build(max_steps=1, progress=lambda state: calls.append(state) or True)
    assert calls
    assert len(surfaces) == 1
    surface = surfaces[0]
    triangles = surface.triangles
    # Closed: every edge is shared by exactly two triangles.
    edges = np.sort(triangles[:, [0, 1, 1, 2, 2, 0]].reshape(-1, 2), axis=1)
    _, counts = np.unique(edges, axis=0, return_counts=True)
    assert np.all(counts == 2)
    between = surface.vertices[np.abs(surface.vertices[:, 2]) <= 1.0]
    radius = np.sqrt(((between / [a, b, c]) ** 2).sum(axis=1))
    assert len(between) > 100 and np.abs(radius - 1.0).max() < 0.05


def test_a_progress_function_returning_false_stops_the_build():
    workflow = velta.ClosedSurfacesFromCurves()
    workflow.add_closed_curve_data(loops(ellipse(2.0, 1.0, 0.0)), spacing=0.1)
    with pytest.raises(velta.BrevanException):
        workflow.build(max_steps=1, progress=lambda state: False)


def dome(n=10):
    axis = np.linspace(-2.0, 2.0, n)
    x, y = np.meshgrid(axis, axis)
    x, y = x.ravel(), y.ravel()
    return np.column_stack([x, y, 1.0 - 0.1 * (x * x + y * y)])


def test_a_single_surface_passes_through_its_points():
    points = dome()
    workflow = velta.SingleSurfaceFromVertices()
    workflow.add_data_points(points[::2], weight=1.0)
    surface = workflow.build(max_steps=1)
    assert isinstance(surface, velta.Surface) and len(surface.triangles) > 0
    # The held-back points inside the data lie near the surface's vertices (the dome rises 0.8).
    vertices = surface.vertices
    for point in points[1::2][np.abs(points[1::2, :2]).max(axis=1) < 1.9]:
        assert np.linalg.norm(vertices - point, axis=1).min() < 0.2
    with pytest.raises(velta.BrevanDataException, match="add_data_points"):
        workflow.add_data_points([[0.0, 0.0, np.nan]])


def test_a_box_model_keeps_what_lies_below_the_topography(tmp_path):
    axis = np.linspace(0.0, 4.0, 10)
    x, y = np.meshgrid(axis, axis)
    x, y = x.ravel(), y.ravel()
    workflow = velta.BoxModelFromTopography([[0.0, 0.0, -1.0], [4.0, 4.0, 3.0]])
    workflow.add_topography(np.column_stack([x, y, 1.0 + 0.2 * np.sin(x)]))
    model = workflow.build(max_steps=1)
    assert model.nb_blocks == 1
    highest = max(surface.vertices[:, 2].max() for surface in model.surfaces)
    assert highest < 1.3
    model.save_vtm(str(tmp_path / "model.vtm"))
    assert (tmp_path / "model.vtm").exists()
    with pytest.raises(velta.BrevanDataException, match="box"):
        velta.BoxModelFromTopography([[0.0, 0.0, 0.0]])


# Builds one workflow with the library's log lines printed, and sends itself Ctrl-C from the
# log handler when the line naming the trigger stage comes: the signal lands while Python code
# runs inside the library's log sink, in the middle of the build.
INTERRUPTED_WORKFLOW = """
import logging
import os
import signal
import sys
import time
signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with SIGINT ignored
import numpy as np
import velta

workflow_name, trigger = sys.argv[1], sys.argv[2]
sent = []


class Trigger(logging.Handler):
    def emit(self, record):
        message = record.getMessage()
        print("log:", message, flush=True)
        if not sent and message.startswith(trigger):
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)


logger = logging.getLogger("velta")
logger.addHandler(Trigger())
logger.setLevel(logging.INFO)
velta.set_log_level(logging.INFO)

def ellipse(a, b, z, n=48):
    t = 2 * np.pi * np.arange(n) / n
    return np.column_stack([a * np.cos(t), b * np.sin(t), np.full(n, z)])

if workflow_name == "closed-surfaces":
    heights = [-1.0, -0.5, 0.0, 0.5, 1.0]
    vertices = np.vstack([ellipse(3 * np.sqrt(1 - (z / 1.5) ** 2), 2 * np.sqrt(1 - (z / 1.5) ** 2), z) for z in heights])
    edges = [(48 * k + i, 48 * k + (i + 1) % 48) for k in range(len(heights)) for i in range(48)]
    workflow = velta.ClosedSurfacesFromCurves()
    workflow.add_closed_curve_data(velta.Curve3D(vertices, np.array(edges)), spacing=0.2)
else:
    axis = np.linspace(0.0, 4.0, 12)
    x, y = (v.ravel() for v in np.meshgrid(axis, axis))
    points = np.column_stack([x, y, 1.0 + 0.2 * np.sin(x) * np.cos(y)])
    if workflow_name == "box-model":
        workflow = velta.BoxModelFromTopography([[0.0, 0.0, -1.0], [4.0, 4.0, 3.0]])
        workflow.add_topography(points)
    else:
        workflow = velta.SingleSurfaceFromVertices()
        workflow.add_data_points(points)
try:
    workflow.build(max_steps=2)
except KeyboardInterrupt:
    print("interrupted after %.3f s" % (time.monotonic() - sent[0]), flush=True)
    sys.exit(3)
print("finished", flush=True)
"""

# (workflow, the log line whose arrival sends Ctrl-C, a later line the build must not reach)
INTERRUPTED_STAGES = [
    ("closed-surfaces", "Computing closed surface", "Expliciting surface"),
    ("closed-surfaces", "Expliciting surface", "Inserting closed surfaces"),
    ("closed-surfaces", "Inserting closed surfaces", "Closed surfaces built"),
    ("box-model", "Creating model from grid", "Removing block(s)"),
    ("single-surface", "Computing single surface", "Expliciting surface"),
]


@pytest.mark.parametrize("workflow, trigger, unreached", INTERRUPTED_STAGES)
def test_ctrl_c_stops_a_workflow_at_its_next_check(workflow, trigger, unreached):
    import subprocess
    import sys

    result = subprocess.run([sys.executable, "-c", INTERRUPTED_WORKFLOW, workflow, trigger],
                            capture_output=True, text=True, timeout=120)
    lines = result.stdout.splitlines()
    assert result.returncode == 3, result.stdout + result.stderr
    assert "Exception ignored" not in result.stderr
    assert any(line.startswith("log: " + trigger) for line in lines)
    assert not any(line.startswith("log: " + unreached) for line in lines), result.stdout
    assert float(lines[-1].split()[2]) < 5.0


def _curve(vertices, edges):
    return velta.Curve3D(np.asarray(vertices, dtype=float), np.asarray(edges))


_ROW = np.column_stack([np.linspace(0.0, 4.0, 5), np.full(5, 2.0), np.linspace(1.0, 1.4, 5)])


def _closed_surfaces(curve):
    velta.ClosedSurfacesFromCurves().add_closed_curve_data(curve, spacing=0.1)


def _single_surface(points):
    workflow = velta.SingleSurfaceFromVertices()
    if len(points):
        workflow.add_data_points(points)
    workflow.build(max_steps=1)


def _box_model(box, points):
    workflow = velta.BoxModelFromTopography(box)
    workflow.add_topography(points)
    workflow.build(max_steps=1)


@pytest.mark.parametrize(
    "run, message",
    [
        (lambda: _closed_surfaces(_curve([[0, 0, 0], [1, 0, 0]], [[0, 1]])),
         r"^\[ClosedSurfacesFromCurves::add_closed_curve_data\] The curve is not closed: "
         r"vertex 0 \(at \[0 0 0\]\)"),
        (lambda: _closed_surfaces(_curve([[0, 2, 0], [0, 0, 0], [1, 0, 0]], [[0, 1], [1, 2]])),
         r"The curve is not closed: vertex 0 \(at \[0 2 0\]\)"),
        (lambda: _closed_surfaces(_curve([[0, 0, 0], [1, 1, 1], [2, 2, 2]],
                                         [[0, 1], [1, 2], [2, 0]])),
         r"The loop through vertex 0 \(at \[0 0 0\]\) lies on one line"),
        (lambda: _single_surface(np.zeros((0, 3))),
         r"^\[SingleSurfaceFromVertices::build\] No data point has been given"),
        (lambda: _single_surface(np.array([[1.0, 2.0, 3.0]])),
         r"^\[SingleSurfaceFromVertices::build\] The only data point lies at \[1 2 3\]"),
        (lambda: _single_surface(_ROW),
         r"^\[SingleSurfaceFromVertices::build\] The 5 data points lie on one line"),
        (lambda: _box_model([[0.0, 0.0, 0.5], [4.0, 4.0, 0.5]], _ROW),
         r"^\[BoxModelFromTopography\] The box has no extent along axis 2 \(z\)"),
        (lambda: _box_model([[0.0, 0.0, 0.0], [4.0, 4.0, 2.0]], _ROW),
         r"^\[BoxModelFromTopography::build\] The 5 topography points lie on one line"),
        (lambda: _box_model([[0.0, 0.0, 0.0], [4.0, 4.0, 2.0]], _ROW + [[0, 0, 0], [0, 0, 0.3],
                                                                           [0, 0, 0], [0, 0, 0.1],
                                                                           [0, 0, 0]]),
         r"^\[BoxModelFromTopography::build\] The 5 topography points lie above one line in "
         r"plan"),
    ],
    ids=["open segment", "L-shaped polyline", "loop on a line", "no data", "one point",
         "collinear points", "flat box", "collinear DEM row", "DEM of one row"],
)
def test_degenerate_input_is_refused_as_in_cpp(run, message):
    with pytest.raises(velta.BrevanDataException, match=message):
        run()
