// A host program: two horizons and a dip make a field over a box, read back at its centre.
#include <iostream>

#include <velta/implicit.h>

int main() {
  velta::ImplicitScalarFunctionLibrary::initialize(); // once per process
  velta::DataConstraintsManager<3> constraints;
  for (const double x : {200., 800.}) { // horizon 0 at z = 300, horizon 1 at z = 700
    constraints.add_data_point(velta::Point3D{{x, 500., 300.}}, 0., 1.);
    constraints.add_data_point(velta::Point3D{{x, 500., 700.}}, 1., 1.);
  }
  const velta::Point3D centre{{500., 500., 500.}};
  constraints.add_tangential_data(centre, velta::Vector3D{{0., 1., 0.}}, 1.); // dip: flat along y
  const velta::BoundingBox<3> box{velta::Point3D{{0., 0., 0.}}, velta::Point3D{{1e3, 1e3, 1e3}}};
  const auto field = velta::compute_scalar_field(box, constraints);
  std::cout << "value at the centre: " << field.value(centre).value() << '\n';
}
