velta_add_benchmark(convert_meshes_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/convert_meshes_benchmark.cpp
  LIBS Velta-Conversion_model)
