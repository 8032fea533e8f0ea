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

# The case names the executable lists with `extra` added to --list, and for
# each tagged case a variable `vesk_test_tags_<name>` holding its tags (a
# list), set in the caller's scope. VESK_TEST_LIST_TAGS has the listing give
# a tagged case's tags after its kind: "<name>: test [db,slow]".
function(vesk_test_listed_names out)
  # Set for the listing only (CTest runs every test with its own
  # environment), and put back as it was.
  if(DEFINED ENV{VESK_TEST_LIST_TAGS})
    set(list_tags_before "$ENV{VESK_TEST_LIST_TAGS}")
  endif()
  set(ENV{VESK_TEST_LIST_TAGS} 1)
  execute_process(
    COMMAND ${vesk_test_discovery_emulator} "${vesk_test_discovery_exe}" --list ${ARGN}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
    TIMEOUT ${vesk_test_discovery_timeout})
  if(DEFINED list_tags_before)
    set(ENV{VESK_TEST_LIST_TAGS} "${list_tags_before}")
  else()
    unset(ENV{VESK_TEST_LIST_TAGS})
  endif()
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
    # "<name>: test" or "<name>: benchmark", with tags or without; the
    # summary line does not match.
    if(line MATCHES "^(.+): (test|benchmark)( \\[([a-z0-9_,-]+)\\])?$")
      list(APPEND names "${CMAKE_MATCH_1}")
      if(CMAKE_MATCH_4)
        string(REPLACE "," ";" tags "${CMAKE_MATCH_4}")
        set("vesk_test_tags_${CMAKE_MATCH_1}" "${tags}" PARENT_SCOPE)
      endif()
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

# The LABELS that PROPERTIES gives every test, which a tagged case keeps.
set(given_labels "")
list(FIND vesk_test_discovery_properties LABELS labels_at)
if(labels_at GREATER -1)
  math(EXPR labels_at "${labels_at} + 1")
  list(LENGTH vesk_test_discovery_properties property_count)
  if(labels_at LESS property_count)
    list(GET vesk_test_discovery_properties ${labels_at} given_labels)
  endif()
endif()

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
  # The case's tags are its labels, beside the LABELS of PROPERTIES:
  # `ctest -L db` runs the cases tagged db.
  if(DEFINED "vesk_test_tags_${case_name}")
    set(labels ${given_labels} ${vesk_test_tags_${case_name}})
    vesk_test_bracket("${labels}" labels)
    string(APPEND script "set_tests_properties(${test_name} PROPERTIES LABELS ${labels})\n")
  endif()
endforeach()
file(WRITE "${vesk_test_discovery_cases}" "${script}")
