velta_add_benchmark(cross_section_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cross_section_benchmark.cpp
  LIBS velta-implicit_workflows Velta-Background_brep Velta-Conversion_model)
