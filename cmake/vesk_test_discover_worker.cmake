# Reads a test executable's cases and writes the CTest registrations for them.
# Included by the file that vesk_test_discover_cases() writes, with these set:
#   vesk_test_discovery_exe         the executable
#   vesk_test_discovery_emulator    words to run it through (may be empty)
#   vesk_test_discovery_prefix      put before each case name
#   vesk_test_discovery_properties  <name> <value> pairs for every test
#   vesk_test_discovery_timeout     seconds one listing may take
#   vesk_test_discovery_cases       the file to write
# It can also run as a script: cmake -D<each of the above>=... -P <this file>.

# CTest reads this file with no policies set; include() gives it a scope of its own.
cmake_policy(VERSION 3.20)

# `text` as a bracket argument that no text can end early.
function(vesk_test_bracket text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# The case names the executable lists with `extra` added to --list.
function(vesk_test_listed_names out)
  execute_process(
    COMMAND ${vesk_test_discovery_emulator} "${vesk_test_discovery_exe}" --list ${ARGN}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
    TIMEOUT ${vesk_test_discovery_timeout})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${vesk_test_discovery_exe} failed "
                        "(${status}):\n${listing}${errors}")
  endif()
  # A Windows build under an emulator may end its lines with CR LF.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # "<name>: test" or "<name>: benchmark"; the summary line does not match.
    if(line MATCHES "^(.+): (test|benchmark)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

vesk_test_listed_names(all_cases)

set(command_words "")
foreach(word IN LISTS vesk_test_discovery_emulator ITEMS "${vesk_test_discovery_exe}")
  vesk_test_bracket("${word}" quoted)
  string(APPEND command_words " ${quoted}")
endforeach()
set(property_words "")
foreach(word IN LISTS vesk_test_discovery_properties)
  vesk_test_bracket("${word}" quoted)
  string(APPEND property_words " ${quoted}")
endforeach()

set(script "# Cases of ${vesk_test_discovery_exe}, written by vesk_test_discover_cases.\n")
foreach(case_name IN LISTS all_cases)
  vesk_test_bracket("${vesk_test_discovery_prefix}${case_name}" test_name)
  vesk_test_bracket("${case_name}" case_word)
  string(APPEND script "add_test(${test_name}${command_words} --exact ${case_word})\n")
  if(property_words)
    string(APPEND script "set_tests_properties(${test_name} PROPERTIES${property_words})\n")
  endif()
  # An ignored case, and a case that skips itself at run time, end their
  # one-case run ignored: CTest shows them skipped. A crashed case prints no
  # such summary (or one with a failure) and stays failed. Dots stand for the
  # summary's semicolons, which a property value would split at.
  string(APPEND script "set_tests_properties(${test_name} PROPERTIES SKIP_REGULAR_EXPRESSION "
         "[=[test result: ok\\. 0 passed. 0 failed. 1 ignored.]=])\n")
endforeach()
file(WRITE "${vesk_test_discovery_cases}" "${script}")
