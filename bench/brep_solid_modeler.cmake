velta_add_benchmark(brep_solid_modeler_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brep_solid_modeler_benchmark.cpp
  LIBS Velta-Explicit_brep)
