# Builds compile_matrix/literals.cpp and compile_matrix/authoring.cpp on this
# build's library with each given compiler and each dialect (C++17, gnu++17,
# C++20) under -Wall -Wextra -Wconversion -Werror, then runs them: every case
# must pass.
# Run as:
#   cmake -DBUILD_DIR=<this build> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#         -DCOMPILERS=<compiler>[;<compiler>...] -P check_compile_matrix.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(source ${CMAKE_CURRENT_LIST_DIR}/compile_matrix/literals.cpp)
# The line of the column probe's check.
file(STRINGS ${source} lines)
set(probe_line 0)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "// column probe$")
    set(probe_line ${number})
  endif()
endforeach()
set(index 0)
foreach(compiler IN LISTS COMPILERS)
  foreach(dialect c++17 gnu++17 c++20)
    math(EXPR index "${index} + 1")
    set(exe ${WORK_DIR}/literals${index})
    run_step(0 ${compiler} -std=${dialect} -Wall -Wextra -Wconversion -Werror
             -I${SOURCE_DIR}/include -I${SOURCE_DIR} ${source} -o ${exe}
             ${BUILD_DIR}/libvesk_test_main.a ${BUILD_DIR}/libvesk_test_runner.a
             ${BUILD_DIR}/libvesk_test_platform.a -pthread)
    run_step(0 ${exe} --test-threads 1)
    expect_contains("${out}" "test result: ok." "${compiler} -std=${dialect}")
    expect_contains("${out}" "test null_pointer_constants ... ok" "${compiler} -std=${dialect}")
    # The column of the check's first character: GCC gives none before C++20.
    execute_process(COMMAND ${exe} --ignored --exact column_probe OUTPUT_VARIABLE probe)
    set(column 5)
    if(NOT compiler MATCHES "clang" AND NOT dialect STREQUAL "c++20")
      set(column 0)
    endif()
    expect_contains("${probe}" "literals.cpp:${probe_line}:${column}:\ncheck failed: 1 + 1 == 3"
                    "${compiler} -std=${dialect} column")
    # The check's text as written: a macro in it is not expanded.
    execute_process(COMMAND ${exe} --ignored --exact text_probe OUTPUT_VARIABLE probe)
    expect_contains("${probe}" "check failed: somewhere == NULL\n"
                    "${compiler} -std=${dialect} text")
    # Approximate values, matchers, template cases and subcases.
    set(exe ${WORK_DIR}/authoring${index})
    run_step(0 ${compiler} -std=${dialect} -Wall -Wextra -Wconversion -Wshadow -Werror
             -I${SOURCE_DIR}/include -I${SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/compile_matrix/authoring.cpp
             -o ${exe} ${BUILD_DIR}/libvesk_test_main.a ${BUILD_DIR}/libvesk_test_runner.a
             ${BUILD_DIR}/libvesk_test_platform.a -pthread)
    run_step(0 ${exe} --test-threads 1)
    expect_contains("${out}" "test result: ok. 7 passed" "${compiler} -std=${dialect} authoring")
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
