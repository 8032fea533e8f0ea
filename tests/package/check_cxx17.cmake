# Installs this build into a scratch prefix, then builds and runs the C++17
# project in cxx17_project/ with each given compiler. Run as:
#   cmake -DBUILD_DIR=<this build> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DCOMPILERS=<compiler>[;<compiler>...] -P check_cxx17.cmake
cmake_minimum_required(VERSION 3.25)
set(project_dir ${CMAKE_CURRENT_LIST_DIR}/cxx17_project)
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(index 0)
foreach(compiler IN LISTS COMPILERS)
  math(EXPR index "${index} + 1")
  set(user_build ${WORK_DIR}/build${index})
  run_step(0 ${CMAKE_COMMAND} -S ${project_dir} -B ${user_build} -G ${GENERATOR}
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${compiler}
           -DCMAKE_PREFIX_PATH=${prefix})
  run_step(0 ${CMAKE_COMMAND} --build ${user_build})
  set(exe ${user_build}/cxx17_user_tests)

  run_step(0 ${exe} --test-threads 1)
  expect_contains("${out}" "test result: ok. 5 passed; 0 failed; 1 ignored; 0 measured;"
                  "${compiler} summary")

endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
