"""A field reports the box it was computed over; its grid covers that box with whole cells."""

import numpy as np

import velta

from test_velta import linear_constraints_3d


def test_box_is_the_requested_one_and_the_grid_covers_it():
    box = np.array([[0.0, 0.0, 0.0], [1.37, 1.0, 0.81]])
    field = velta.compute_scalar_field(box, linear_constraints_3d(), max_steps=1)
    np.testing.assert_array_equal(field.box, box)
    grid_box = field.grid_box
    assert np.all(grid_box[0] <= box[0]) and np.all(grid_box[1] >= box[1])
