# Installs this build into a scratch prefix, then configures, builds, runs and
# ctest-runs the project in project/, which knows the runner only through
# find_package(vesk_test). Run as:
#   cmake -DBUILD_DIR=<this build> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         -DGENERATOR=<generator> -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
set(project_dir ${CMAKE_CURRENT_LIST_DIR}/project)
set(prefix ${WORK_DIR}/prefix)
set(user_build ${WORK_DIR}/build)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

# The line of `file` in project/ that holds `marker`.
function(line_of file marker out)
  file(STRINGS ${project_dir}/${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(FIND "${line}" "${marker}" at)
    if(at GREATER -1)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  stop("no `${marker}` in ${file}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run_step(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Only the library is installed: headers, archives, package files.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(path IN LISTS installed)
  if(NOT path MATCHES "^include/vesk_test/.*\\.hpp$"
     AND NOT path MATCHES "^lib[^/]*/libvesk_test_(platform|runner|main)\\.a$"
     AND NOT path MATCHES "^lib[^/]*/cmake/vesk_test/[^/]+\\.cmake$")
    stop("installed something beyond the library: ${path}")
  endif()
endforeach()

run_step(0 ${CMAKE_COMMAND} -S ${project_dir} -B ${user_build} -G ${GENERATOR}
         -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run_step(0 ${CMAKE_COMMAND} --build ${user_build})
set(exe ${user_build}/package_user_tests)

# Cases from both files, in name order.
run_step(0 ${exe} --list)
set(expected_listing "a_word_has_letters: test\nnumbers_add: test\nnumbers_fail_by_hand: test\n"
                     "words_differ: test\nwords_join: test\n\n5 tests, 0 benchmarks\n")
string(JOIN "" expected_listing ${expected_listing})
if(NOT out STREQUAL expected_listing)
  stop("listing:\n${out}\nexpected:\n${expected_listing}")
endif()

# Each failure report names the author's own file and line.
run_step(101 ${exe} --test-threads 1)
line_of(word_cases.cpp "the failing check" check_line)
line_of(number_cases.cpp "the failing call" call_line)
expect_contains("${out}" "thread 'words_differ' (5) failed at ${project_dir}/word_cases.cpp:${check_line}:"
                "report of the failing check")
expect_contains("${out}" "check failed: std::string(\"alarm\") == \"clock\"\n" "check message")
expect_contains("${out}" "thread 'numbers_fail_by_hand' (4) failed at ${project_dir}/number_cases.cpp:${call_line}:"
                "report of the failing call")
expect_contains("${out}" "test result: FAILED. 3 passed; 2 failed;" "summary")

# CTest sees and runs each case on its own.
run_step(0 ${CMAKE_CTEST_COMMAND} --test-dir ${user_build} -N)
foreach(name a_word_has_letters numbers_add numbers_fail_by_hand words_differ words_join)
  expect_contains("${out}" " package_user.${name}\n" "ctest listing")
endforeach()
expect_contains("${out}" "Total Tests: 5\n" "ctest listing")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${user_build}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_contains("${out}" "60% tests passed, 2 tests failed out of 5" "ctest run")
expect_contains("${out}" "package_user.numbers_fail_by_hand (Failed)" "ctest run")
expect_contains("${out}" "package_user.words_differ (Failed)" "ctest run")

file(REMOVE_RECURSE ${WORK_DIR})
