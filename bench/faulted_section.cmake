velta_add_benchmark(faulted_section_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/faulted_section_benchmark.cpp
  LIBS velta-implicit_scalar_function)
