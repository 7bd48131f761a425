velta_add_benchmark(background_solid_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_solid_benchmark.cpp
  LIBS Velta-Background_solid)
