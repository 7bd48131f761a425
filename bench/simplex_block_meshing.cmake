velta_add_benchmark(constrained_mesh_block_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/constrained_mesh_block_benchmark.cpp
  LIBS Velta-Simplex_solid)
