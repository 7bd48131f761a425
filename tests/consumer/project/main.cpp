// A host program using the installed library.
#include <iostream>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/model/brep.h>
#include <velta/model/brep_builder.h>

int main() {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::ImplicitWorkflowsLibrary::initialize();
  if (velta::Library::nb_initializations("CommonCore") != 1) {
    std::cerr << "the workflows' start-up did not register CommonCore\n";
    return 1;
  }
  velta::BRep model;
  velta::BRepBuilder(model).add_block();
  if (model.nb_blocks() != 1) {
    std::cerr << "unexpected model\n";
    return 1;
  }
  velta::DataConstraintsManager<3> constraints;
  constraints.add_data_point(velta::Point3D{{0., 0., 0.}}, 1., 1.);
  constraints.add_data_point(velta::Point3D{{1., 2., 3.}}, 3., 1.);
  if (constraints.data_points_mean_value() != 2.) {
    std::cerr << "unexpected mean value\n";
    return 1;
  }
  std::cout << "host linked velta-implicit: box " << constraints.data_bounding_box().string()
            << "\n";
  return 0;
}
