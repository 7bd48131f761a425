velta_add_benchmark(surface_workflows_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/surface_workflows_benchmark.cpp
  LIBS velta-implicit_workflows)
target_compile_definitions(surface_workflows_benchmark PRIVATE
  VELTA_EXAMPLE_DATA_ROOT="${PROJECT_SOURCE_DIR}/examples/data")
