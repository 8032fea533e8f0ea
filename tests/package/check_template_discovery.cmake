# Runs the discovery worker on the template cases' suite, checks that each
# case is registered under its name with the type as written, and runs the
# registrations of the passing ones with CTest: `--exact` on those names
# selects each case. Run as:
#   cmake -DSUITE=<authoring_templates> -DWORK_DIR=<scratch> -DWORKER=<worker>
#         -DCTEST=<ctest> -P check_template_discovery.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(vesk_test_discovery_exe ${SUITE})
set(vesk_test_discovery_emulator "")
set(vesk_test_discovery_prefix "t.")
set(vesk_test_discovery_properties "")
set(vesk_test_discovery_timeout 60)
set(vesk_test_discovery_cases ${WORK_DIR}/cases.cmake)
include(${WORKER})
file(READ ${vesk_test_discovery_cases} written)

foreach(name "default_is_empty<std::string>" "default_is_empty<std::vector<double>>"
             "holds_a_thousand<long long>" "not_yet<float>")
  string(FIND "${written}" "add_test([=[t.${name}]=] [=[${SUITE}]=] --exact [=[${name}]=])" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no registration of ${name} in\n${written}")
  endif()
endforeach()

file(WRITE ${WORK_DIR}/CTestTestfile.cmake "include(${vesk_test_discovery_cases})\n")
execute_process(COMMAND ${CTEST} --test-dir ${WORK_DIR} -R "^t\\.default_is_empty<"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT status EQUAL 0 OR NOT out MATCHES "100% tests passed, 0 tests failed out of 4")
  message(FATAL_ERROR "the four default_is_empty cases should pass under CTest:\n${out}${err}")
endif()
