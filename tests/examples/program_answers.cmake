# Runs one example program the way a user meets it first: asks for help, gives a bad argument,
# points it at a missing data folder and at a folder without the data files. Arguments:
# -DPROGRAM=<program> -DNAME=<its name> -DOUT=<scratch folder> -DPOSITIONAL=<ON when the data
# folder is the first argument rather than --data>.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/empty")

function(run expected_code)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err WORKING_DIRECTORY "${OUT}")
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "${NAME} ${ARGN}: exit ${code}, expected ${expected_code}\n${out}\n${err}")
  endif()
  # The leak checker of the sanitizer build reports the suppressions it used on exit.
  string(REGEX REPLACE "-+\nSuppressions used:.*$" "" err "${err}")
  string(REGEX REPLACE "\n\n+$" "\n" err "${err}")
  string(REGEX REPLACE "^\n+$" "" err "${err}")
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The failure told in exactly one line, "NAME: message" holding `pattern`: no call stack.
function(expect_one_line text pattern)
  string(REGEX MATCHALL "\n" newlines "${text}")
  list(LENGTH newlines nb_lines)
  string(FIND "${text}" "${NAME}: " at_name)
  string(FIND "${text}" "${pattern}" at_pattern)
  if(NOT nb_lines EQUAL 1 OR NOT at_name EQUAL 0 OR at_pattern EQUAL -1)
    message(FATAL_ERROR "expected one line '${NAME}: ...${pattern}...', got:\n${text}")
  endif()
endfunction()

foreach(flag IN ITEMS --help -h)
  run(0 ${flag})
  string(FIND "${out}" "usage: ${NAME}" at)
  if(NOT at EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${NAME} ${flag}: expected the usage on standard output, got:\n${out}\n${err}")
  endif()
endforeach()

run(2 --no-such-option)
expect_one_line("${err}" "'--no-such-option'")

if(POSITIONAL)
  run(1 "${OUT}/missing")
  expect_one_line("${err}" "'${OUT}/missing' does not exist")
  run(1 "${OUT}/empty" "${OUT}/output")
  expect_one_line("${err}" ".csv")
else()
  run(2 --data)
  expect_one_line("${err}" "--data needs a value")
  run(2 --steps many)
  expect_one_line("${err}" "--steps needs 1 to 4")
  run(2 --keep 0)
  expect_one_line("${err}" "--keep needs a fraction")
  run(1 --data "${OUT}/missing" --output "${OUT}/output")
  expect_one_line("${err}" "the --data folder '${OUT}/missing' does not exist")
  run(1 --data "${OUT}/empty" --output "${OUT}/output")
  expect_one_line("${err}" ".csv")
endif()
