# Configures, builds and runs the project in subdirectory_project/, which takes
# this source tree in with add_subdirectory() and defines its own `platform` and
# `runner` targets and namespaces. Run as:
#   cmake -DSOURCE_DIR=<this source tree> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         -DGENERATOR=<generator> -P check_subdirectory.cmake
cmake_minimum_required(VERSION 3.25)
set(project_dir ${CMAKE_CURRENT_LIST_DIR}/subdirectory_project)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step(0 ${CMAKE_COMMAND} -S ${project_dir} -B ${WORK_DIR} -G ${GENERATOR}
         -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DVESK_TEST_SOURCE_DIR=${SOURCE_DIR})
run_step(0 ${CMAKE_COMMAND} --build ${WORK_DIR})

# The runner's own name for its platform layer does not hide the consumer's.
file(GLOB_RECURSE exe LIST_DIRECTORIES false ${WORK_DIR}/*subdirectory_user_tests)
if(NOT exe)
  stop("no subdirectory_user_tests was built in ${WORK_DIR}")
endif()
run_step(0 ${exe} --list)
expect_contains("${out}" "own_platform_error: test\nown_runner_options: test\n" "listing")
run_step(101 ${exe} --test-threads 1)
expect_contains("${out}" "check failed: runner::threads_of(runner::options{2}) == 4\n" "failing check")
expect_contains("${out}" "test result: FAILED. 1 passed; 1 failed;" "summary")

file(REMOVE_RECURSE ${WORK_DIR})
