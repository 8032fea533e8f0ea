# Registers the cases of the diagnosis sample with the discovery worker and
# checks that each test carries its case's tags as labels beside the LABELS
# of PROPERTIES, and that `ctest -L db` runs the cases tagged db and no
# other. Run as:
#   cmake -DSAMPLE=<diagnosis_sample> -DWORK_DIR=<scratch> -DWORKER=<worker> -P check_labels_in_ctest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(vesk_test_discovery_exe ${SAMPLE})
set(vesk_test_discovery_emulator "")
set(vesk_test_discovery_prefix "d.")
set(vesk_test_discovery_properties LABELS sampled)
set(vesk_test_discovery_timeout 60)
set(vesk_test_discovery_cases ${WORK_DIR}/cases.cmake)
include(${WORKER})
file(READ ${vesk_test_discovery_cases} written)
file(WRITE ${WORK_DIR}/CTestTestfile.cmake "include([==[${WORK_DIR}/cases.cmake]==])\n")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -L "^db$"
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE report ERROR_VARIABLE report)
file(REMOVE_RECURSE ${WORK_DIR})

foreach(line "set_tests_properties([=[d.db_migration]=] PROPERTIES LABELS [=[sampled;db;slow]=])"
             "set_tests_properties([=[d.db_rows::first]=] PROPERTIES LABELS [=[sampled;db;t_1-x]=])")
  string(FIND "${written}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected the line\n${line}\nin\n${written}")
  endif()
endforeach()
# An untagged case keeps the LABELS of PROPERTIES alone.
if(written MATCHES "d[.]untagged[^\n]*LABELS [^\n]*db")
  message(FATAL_ERROR "an untagged case has a tag as label:\n${written}")
endif()

string(REGEX MATCHALL "Test +#[0-9]+: d[.][^ ]+" run_tests "${report}")
string(REGEX REPLACE "Test +#[0-9]+: " "" run_tests "${run_tests}")
list(SORT run_tests)
set(expected d.db_ignored d.db_migration d.db_query d.db_rows::first d.db_rows::second)
if(NOT run_tests STREQUAL expected)
  message(FATAL_ERROR "ctest -L db ran `${run_tests}`, expected `${expected}`:\n${report}")
endif()
if(NOT report MATCHES "d[.]db_ignored [.]+[^\n]*Skipped")
  message(FATAL_ERROR "expected the ignored db case to be skipped:\n${report}")
endif()
