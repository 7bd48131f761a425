# The host program of the README and examples/host_example.cpp must be the same program: the
# README shows it, the example builds and runs it.
file(READ "${README}" readme)
string(FIND "${readme}" "## Using the library from a host program" section)
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "```cpp\n" start)
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 readme)
string(FIND "${readme}" "```" end)
string(SUBSTRING "${readme}" 0 ${end} snippet)
file(READ "${EXAMPLE}" example)
string(FIND "${example}" "\n" first_line_end)
math(EXPR first_line_end "${first_line_end} + 1")
string(SUBSTRING "${example}" ${first_line_end} -1 example)
if(NOT snippet STREQUAL example)
  message(FATAL_ERROR "examples/host_example.cpp (after its first comment line) differs from the "
    "first C++ block of the README's section \"Using the library from a host program\".")
endif()
