velta_add_benchmark(surface_remesh_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/surface_remesh_benchmark.cpp
  LIBS Velta-Simplex_brep)
