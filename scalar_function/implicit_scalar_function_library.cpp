#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

#include <velta/mesh/brevan_mesh_library.h>

namespace velta {

void ImplicitScalarFunctionLibrary::initialize() {
  // Creation and registration under the singleton lock; the start-up itself runs once.
  Singleton::instance<ImplicitScalarFunctionLibrary>().call_initialize("ImplicitScalarFunction");
}

void ImplicitScalarFunctionLibrary::do_initialize() { BrevanMeshLibrary::initialize(); }

} // namespace velta
