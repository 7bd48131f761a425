// The host program of the README: two horizons and a dip make a field, read back at a point.
#include <iostream>

#include <velta/implicit.h>

int main() {
  velta::ImplicitScalarFunctionLibrary::initialize(); // once per process, any thread
  velta::DataConstraintsManager<3> constraints;       // value points, gradients, tangents
  for (const double x : {100., 500., 900.}) {         // two horizons dipping along x:
    for (const double y : {100., 900.}) {             // position, value, weight
      constraints.add_data_point(velta::Point3D{{x, y, 200. + 0.1 * x}}, 0., 1.);
      constraints.add_data_point(velta::Point3D{{x, y, 600. + 0.1 * x}}, 1., 1.);
    }
  }
  constraints.add_gradient_data(velta::Point3D{{500., 500., 450.}},           // a dip: the field
                                velta::Vector3D{{-0.00025, 0., 0.0025}}, 1.); // rises 1 per 400 m
  const velta::BoundingBox<3> box{velta::Point3D{{0., 0., 0.}}, velta::Point3D{{1e3, 1e3, 1e3}}};
  const auto field = velta::compute_scalar_field(box, constraints);   // faults, options: optional
  const auto value = field.value(velta::Point3D{{500., 500., 450.}}); // empty outside the domain
  std::cout << "f = " << value.value_or(-1.) << "\n";                 // 0.5
  field.save_isosurface(0.5, "horizon.ts"); // GOCAD TSurf; also .obj or .vtp
}
