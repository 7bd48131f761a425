# Install the CMake package so that a host project can write
#   find_package(velta-implicit REQUIRED)
#   target_link_libraries(host PRIVATE velta::implicit_scalar_function)
include(CMakePackageConfigHelpers)

set(VELTA_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/velta-implicit")

install(EXPORT velta-implicit-targets
  NAMESPACE velta::
  DESTINATION "${VELTA_CMAKE_INSTALL_DIR}")

configure_package_config_file(
  "${CMAKE_CURRENT_SOURCE_DIR}/cmake/velta-implicitConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/velta-implicitConfig.cmake"
  INSTALL_DESTINATION "${VELTA_CMAKE_INSTALL_DIR}")
write_basic_package_version_file(
  "${CMAKE_CURRENT_BINARY_DIR}/velta-implicitConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/velta-implicitConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/velta-implicitConfigVersion.cmake"
  DESTINATION "${VELTA_CMAKE_INSTALL_DIR}")
