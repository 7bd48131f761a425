# Script mode: install, configure the host project, build it, run it.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Step failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# The README's host snippet (the first C++ block of its section "Using the library from a
# host program") must compile as written against the installed headers.
file(READ "${README}" readme)
string(FIND "${readme}" "## Using the library from a host program" section_start)
if(section_start EQUAL -1)
  message(FATAL_ERROR "No section \"Using the library from a host program\" in ${README}")
endif()
string(SUBSTRING "${readme}" ${section_start} -1 readme)
string(FIND "${readme}" "```cpp\n" snippet_start)
if(snippet_start EQUAL -1)
  message(FATAL_ERROR "No C++ block in ${README}")
endif()
math(EXPR snippet_start "${snippet_start} + 7")
string(SUBSTRING "${readme}" ${snippet_start} -1 snippet)
string(FIND "${snippet}" "```" snippet_end)
string(SUBSTRING "${snippet}" 0 ${snippet_end} snippet)
file(WRITE "${WORK_DIR}/readme_snippet.cpp" "${snippet}")

run_step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
run_step(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
  "-DREADME_SNIPPET=${WORK_DIR}/readme_snippet.cpp"
  "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run_step(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run_step("${WORK_DIR}/build/host")
