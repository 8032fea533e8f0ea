# Installs this build into a scratch prefix, then builds and runs the C++17
# project in cxx17_project/ with each given compiler: the first with coverage
# counters, which the run must write out when it ends. Run as:
#   cmake -DBUILD_DIR=<this build> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DCOMPILERS=<compiler>[;<compiler>...] -P check_cxx17.cmake
cmake_minimum_required(VERSION 3.25)
set(project_dir ${CMAKE_CURRENT_LIST_DIR}/cxx17_project)
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(coverage ON)
set(index 0)
foreach(compiler IN LISTS COMPILERS)
  math(EXPR index "${index} + 1")
  set(user_build ${WORK_DIR}/build${index})
  run_step(0 ${CMAKE_COMMAND} -S ${project_dir} -B ${user_build} -G ${GENERATOR}
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${compiler}
           -DCMAKE_PREFIX_PATH=${prefix} -DCOVERAGE=${coverage})
  run_step(0 ${CMAKE_COMMAND} --build ${user_build})
  set(exe ${user_build}/cxx17_user_tests)

  # Standard output is a pipe here: what printf buffered must still come out,
  # and the exit handler the project registered must run, after the report.
  foreach(capture_flag "" "--no-capture")
    run_step(0 ${exe} --test-threads 1 ${capture_flag})
    expect_contains("${out}" "test result: ok. 6 passed; 0 failed; 1 ignored; 0 measured;"
                    "${compiler} ${capture_flag} summary")
    expect_contains("${out}" "printed with printf" "${compiler} ${capture_flag} printf output")
    string(FIND "${out}" "test result: ok." summary_at)
    string(FIND "${out}" "the project's exit handler ran\n" handler_at)
    if(handler_at LESS summary_at)
      stop("${compiler} ${capture_flag}: the exit handler did not run after the report:\n${out}")
    endif()
  endforeach()

  if(coverage)
    file(GLOB_RECURSE counters ${user_build}/*.gcda)
    if(NOT counters)
      stop("${compiler}: the coverage build wrote no .gcda file")
    endif()
  endif()
  set(coverage OFF)
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
