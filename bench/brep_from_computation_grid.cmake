velta_add_benchmark(brep_from_computation_grid_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brep_from_computation_grid_benchmark.cpp
  LIBS velta-implicit_workflows)
