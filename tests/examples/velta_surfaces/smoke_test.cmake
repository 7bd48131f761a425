# Runs velta-surfaces the way a user would: every sub-command on tiny data, then the errors a
# user meets. Arguments: -DPROGRAM=<velta-surfaces> -DDATA=<this folder> -DOUT=<scratch folder>
# -DSUBCOMMAND=<one sub-command, or "errors">.
file(REMOVE_RECURSE "${OUT}")

function(run expected_code)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "velta-surfaces ${ARGN}: exit ${code}, expected ${expected_code}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_in text pattern)
  string(FIND "${text}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${pattern}' in:\n${text}")
  endif()
endfunction()

function(expect_files)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${OUT}/${file}")
      message(FATAL_ERROR "${OUT}/${file} was not written")
    endif()
  endforeach()
endfunction()

if(SUBCOMMAND STREQUAL "closed-surfaces")
  run(0 closed-surfaces "${DATA}/contours.csv" --spacing 0.1 --steps 1 --output "${OUT}")
  expect_in("${err}" "Expliciting surface")
  expect_in("${out}" "1 surface(s)")
  expect_files(closed_surface.ts closed_surface.obj closed_surface.vtp closed_surface_data.vtp)
elseif(SUBCOMMAND STREQUAL "single-surface")
  run(0 single-surface "${DATA}/dome_points.csv" --steps 1 --fit-fraction 0.75 --output "${OUT}")
  expect_in("${out}" "distance of the held-back points to the surface")
  expect_files(surface.ts surface.obj surface.vtp)
elseif(SUBCOMMAND STREQUAL "box-model")
  run(0 box-model "${DATA}/topography.csv" --box 0,0,-1,4,4,3 --steps 1 --output "${OUT}")
  expect_in("${out}" "1 blocks")
  expect_files(box_model.vtm box_model_topography.ts box_model_topography.obj)
elseif(SUBCOMMAND STREQUAL "errors")
  run(2 box-model "${DATA}/topography.csv" --box 0,0,1,4,4,0)
  expect_in("${err}" "--box needs every minimum below its maximum")
  run(2 closed-surfaces "${DATA}/contours.csv" --steps 9)
  expect_in("${err}" "--steps needs a whole number from 1 to 4")
  run(2 closed-surfaces "${DATA}/contours.csv" --box 0,0,0,1,1,1)
  expect_in("${err}" "unknown option '--box'")
  run(2 no-such-command)
  run(1 closed-surfaces "${DATA}/bad_contours.csv" --output "${OUT}")
  expect_in("${err}" "bad_contours.csv' line 4")
  run(1 closed-surfaces "${DATA}/missing.pl" --output "${OUT}")
  expect_in("${err}" "missing.pl")
  # A PLine cut before its END is refused, not built from its first segments.
  file(WRITE "${OUT}/cut.pl" "GOCAD PLine 1\nILINE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 1 1 0\nSEG 1 2\n")
  run(1 closed-surfaces "${OUT}/cut.pl" --output "${OUT}")
  expect_in("${err}" "cut.pl' line 6: the file ends inside a GOCAD PLine object")
  run(1 closed-surfaces "${DATA}/smoke_test.cmake" --output "${OUT}")
  expect_in("${err}" "unknown file type")
  run(0 --help)
  expect_in("${out}" "closed-surfaces")
  expect_in("${out}" "single-surface")
  expect_in("${out}" "box-model")
elseif(SUBCOMMAND STREQUAL "degenerate")
  # Data that cannot fix what a sub-command builds: each is refused with exit 1 and one
  # "error: [function] ..." line naming the reason, never a crash, a stack trace or an empty
  # model written as a success.
  file(MAKE_DIRECTORY "${OUT}")
  file(WRITE "${OUT}/row.csv" "X;Y;Z\n0;2;1\n1;2;1.1\n2;2;1.3\n3;2;1.2\n4;2;1\n")
  file(WRITE "${OUT}/flat.csv" "X;Y;Z\n0;0;1\n4;0;1\n0;4;1\n4;4;1\n2;2;1\n")
  file(WRITE "${OUT}/line.csv" "X;Y;Z\n0;0;0\n1;1;0.5\n2;2;1\n3;3;1.5\n")
  file(WRITE "${OUT}/one.csv" "X;Y;Z\n1;2;3\n")
  file(WRITE "${OUT}/same.csv" "X;Y;Z\n1;2;3\n1;2;3\n1;2;3\n")
  file(WRITE "${OUT}/nan.csv" "X;Y;Z\n0;0;0\n1;0;nan\n0;1;0\n")
  file(WRITE "${OUT}/segment.obj" "v 0 0 0\nv 1 0 0\nl 1 2\n")
  file(WRITE "${OUT}/l_shape.obj" "v 0 2 0\nv 0 0 0\nv 1 0 0\nl 1 2 3\n")
  file(WRITE "${OUT}/high_outline.obj" "v -1 -1 50\nv 1 -1 50\nv 1 1 50\nv -1 1 50\nl 1 2 3 4 1\n")
  file(WRITE "${OUT}/line_loop.csv" "X;Y;Z\n0;0;0\n1;1;1\n2;2;2\n")
  set(box --box 0,0,0,4,4,2)
  # Each case: the pattern the error line holds, then the arguments ("|" between cases).
  set(cases
    "The topography points all lie at y = 2, so their box has no extent along y"
      box-model "${OUT}/row.csv" |
    "The topography points all lie at z = 1, so their box has no extent along z"
      box-model "${OUT}/flat.csv" |
    "[BoxModelFromTopography::build] The 5 topography points lie above one line in plan"
      box-model "${OUT}/row.csv" ${box} |
    "[BoxModelFromTopography::build] The 4 topography points lie on one line"
      box-model "${OUT}/line.csv" ${box} |
    "[BoxModelFromTopography::build] The only topography point lies at [1 2 3]"
      box-model "${OUT}/one.csv" ${box} |
    "[BoxModelFromTopography::build] All 3 topography points lie at [1 2 3]"
      box-model "${OUT}/same.csv" ${box} |
    "nan.csv' line 3: column 'Z' is not a finite number"
      box-model "${OUT}/nan.csv" ${box} |
    "[velta-surfaces box-model] Nothing of the box lies below the topography"
      box-model "${DATA}/topography.csv" --box 0,0,2,4,4,3 --steps 1 |
    "[SingleSurfaceFromVertices::build] The 4 data points lie on one line"
      single-surface "${OUT}/line.csv" |
    "[SingleSurfaceFromVertices::build] The only data point lies at [1 2 3]"
      single-surface "${OUT}/one.csv" |
    "[SingleSurfaceFromVertices::build] All 3 data points lie at [1 2 3]"
      single-surface "${OUT}/same.csv" |
    "nan.csv' line 3: column 'Z' is not a finite number"
      single-surface "${OUT}/nan.csv" |
    "[velta-surfaces single-surface] No surface: the zero level of the function does not cross"
      single-surface "${DATA}/dome_points.csv" --outline "${OUT}/high_outline.obj" --steps 1 |
    "The curve is not closed: vertex 0 (at [0 0 0]) ends an open chain"
      closed-surfaces "${OUT}/segment.obj" |
    "(curves of '${OUT}/l_shape.obj')"
      closed-surfaces "${OUT}/l_shape.obj" |
    "The loop through vertex 0 (at [0 0 0]) lies on one line: it encloses nothing."
      closed-surfaces "${OUT}/line_loop.csv" |
    "[Point::operator/] Cannot divide Point by something close to zero"
      closed-surfaces "${OUT}/same.csv" --spacing 0.1)
  set(case "")
  foreach(item IN LISTS cases ITEMS |)
    if(NOT item STREQUAL "|")
      list(APPEND case "${item}")
      continue()
    endif()
    list(POP_FRONT case pattern)
    run(1 ${case} --quiet --output "${OUT}/out")
    # Messages may hold semicolons: count the line starts only.
    string(REGEX MATCHALL "(^|\n)error:" errors "${err}")
    list(LENGTH errors nb_errors)
    string(REGEX MATCH "(^|\n)error: \\[" bracketed "${err}")
    if(NOT nb_errors EQUAL 1 OR NOT bracketed)
      message(FATAL_ERROR "velta-surfaces ${case}: not one 'error: [...]' line:\n${err}")
    endif()
    expect_in("${err}" "${pattern}")
    string(FIND "${err}" "terminate" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "velta-surfaces ${case}: a crash:\n${err}")
    endif()
    set(case "")
  endforeach()
  if(EXISTS "${OUT}/out/box_model.vtm")
    message(FATAL_ERROR "a box model with nothing in it was written")
  endif()
else()
  message(FATAL_ERROR "unknown SUBCOMMAND '${SUBCOMMAND}'")
endif()
