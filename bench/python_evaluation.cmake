velta_add_benchmark(python_evaluation_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/python_evaluation_benchmark.cpp
  LIBS velta-implicit_scalar_function)
