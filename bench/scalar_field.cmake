velta_add_benchmark(scalar_field_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scalar_field_benchmark.cpp
  LIBS velta-implicit_scalar_function)
