velta_add_benchmark(linear_solver_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linear_solver_benchmark.cpp
  LIBS Velta-Common_numerics Eigen3::Eigen)
