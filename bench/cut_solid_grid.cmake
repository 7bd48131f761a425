velta_add_benchmark(cut_solid_grid_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cut_solid_grid_benchmark.cpp
  LIBS velta-implicit_scalar_function)
