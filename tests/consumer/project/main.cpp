// A host program using the installed libraries: it computes a small 2D field through the
// public entry point, evaluates it and contours it, then starts the workflows library and
// builds a model.
#include <cmath>
#include <iostream>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/model/brep.h>
#include <velta/model/brep_builder.h>

int main() {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<2> constraints;
  // Sixteen data points on a 2-unit grid, x from 0.5 to 6.5 and y from 0.7 to 6.7, each taking the
  // value x − y, so the field should reproduce that plane.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double x = 0.5 + 2. * i;
      const double y = 0.7 + 2. * j;
      constraints.add_data_point(velta::Point2D{{x, y}}, x - y, 1.);
    }
  }
  velta::ScalarFieldOptions options;
  options.parameters.max_nb_multi_grid_steps = 1;
  const velta::BoundingBox<2> box{velta::Point2D{{0., 0.}}, velta::Point2D{{8., 8.}}};
  const auto field = velta::compute_scalar_field(box, constraints, {}, {}, options);
  const auto value = field.value(velta::Point2D{{3., 1.}});
  // On the plane, (3, 1) gives 3 − 1 = 2; a missing value or an error above 1e-3 fails the run.
  if (!value || std::abs(*value - 2.) > 1e-3) {
    std::cerr << "unexpected value\n";
    return 1;
  }
  // The zero contour of x − y is the diagonal x = y, which crosses the box, so it must have edges.
  const auto line = field.isosurface(0.);
  if (line->nb_edges() == 0) {
    std::cerr << "no contour line\n";
    return 1;
  }

  velta::ImplicitWorkflowsLibrary::initialize();
  // Expects CommonCore's start-up to be counted exactly once, after both libraries have been
  // initialized.
  if (velta::Library::nb_initializations("CommonCore") != 1) {
    std::cerr << "the workflows' start-up did not register CommonCore\n";
    return 1;
  }
  velta::BRep model;
  // A single added block checks that the model libraries link and work in the host.
  velta::BRepBuilder(model).add_block();
  if (model.nb_blocks() != 1) {
    std::cerr << "unexpected model\n";
    return 1;
  }
  std::cout << "host computed a field: value " << *value << ", contour of " << line->nb_edges()
            << " edges; built a model of " << model.nb_blocks() << " block\n";
  // Reached only after every check has passed.
  return 0;
}
