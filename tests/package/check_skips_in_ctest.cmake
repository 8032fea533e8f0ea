# Registers the cases of the endings sample with the discovery worker, runs
# them under CTest and checks how CTest shows each: a case that skips itself
# at run time and an ignored one as skipped, a crashed one as
# failed. Run as:
#   cmake -DSAMPLE=<endings_sample> -DWORK_DIR=<scratch> -DWORKER=<worker> -P check_skips_in_ctest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(vesk_test_discovery_exe ${SAMPLE})
set(vesk_test_discovery_emulator "")
set(vesk_test_discovery_prefix "e.")
set(vesk_test_discovery_properties "")
set(vesk_test_discovery_timeout 60)
set(vesk_test_discovery_cases ${WORK_DIR}/cases.cmake)
include(${WORKER})
file(WRITE ${WORK_DIR}/CTestTestfile.cmake "include([==[${WORK_DIR}/cases.cmake]==])\n")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -R "^e\\.(b_skips|b_ignored|b_passes|c_null_deref)$"
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE report ERROR_VARIABLE report)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(expected "e.b_skips (Skipped)" "e.b_ignored (Skipped)" "e.c_null_deref (SEGFAULT)")
  string(FIND "${report}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected `${expected}` in CTest's report:\n${report}")
  endif()
endforeach()
if(NOT report MATCHES "Test #[0-9]+: e[.]b_passes [.]+ +Passed")
  message(FATAL_ERROR "expected e.b_passes to pass:\n${report}")
endif()
