velta_add_benchmark(tetrahedral_isovalue_split_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tetrahedral_isovalue_split_benchmark.cpp
  LIBS Velta-Explicit_brep)
