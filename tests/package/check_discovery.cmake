# Runs the discovery worker on the sampler and checks the registrations it
# writes. Run as:
#   cmake -DSAMPLER=<sampler> -DWORK_DIR=<scratch> -DWORKER=<worker> -P check_discovery.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(vesk_test_discovery_exe ${SAMPLER})
set(vesk_test_discovery_emulator "")
set(vesk_test_discovery_prefix "s.")
set(vesk_test_discovery_properties TIMEOUT 42 LABELS sampled)
set(vesk_test_discovery_timeout 60)
set(vesk_test_discovery_cases ${WORK_DIR}/cases.cmake)
include(${WORKER})
file(READ ${vesk_test_discovery_cases} written)
file(REMOVE_RECURSE ${WORK_DIR})

function(expect_line line)
  string(FIND "${written}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected the line\n${line}\nin\n${written}")
  endif()
endfunction()

set(props "PROPERTIES [=[TIMEOUT]=] [=[42]=] [=[LABELS]=] [=[sampled]=]")
# A name with blanks and "::", a benchmark, an ignored case with a reason.
foreach(name "doc - passing example" "bench::summing" "ignored::with_message" "passes")
  expect_line("add_test([=[s.${name}]=] [=[${SAMPLER}]=] --exact [=[${name}]=])")
  expect_line("set_tests_properties([=[s.${name}]=] ${props})")
endforeach()
# Ignored cases run like the others (their run reports them ignored, which
# CTest shows as skipped): none is disabled.
string(FIND "${written}" "DISABLED" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "no case is to be disabled:\n${written}")
endif()
foreach(name "ignored::plain" "ignored::with_message" "passes")
  expect_line("set_tests_properties([=[s.${name}]=] PROPERTIES SKIP_REGULAR_EXPRESSION [=[test result: ok\\. 0 passed. 0 failed. 1 ignored.]=])")
endforeach()
# One registration per listed case: the sampler's listing names every case once.
execute_process(COMMAND ${SAMPLER} --list OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "\n[^\n]+: (test|benchmark)" listed "\n${listing}")
string(REGEX MATCHALL "\nadd_test\\(" added "${written}")
list(LENGTH listed listed_count)
list(LENGTH added added_count)
if(NOT listed_count EQUAL added_count)
  message(FATAL_ERROR "${listed_count} cases listed, ${added_count} registered:\n${written}")
endif()
