velta_add_benchmark(thin_box_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thin_box_benchmark.cpp
  LIBS velta-implicit_scalar_function)
