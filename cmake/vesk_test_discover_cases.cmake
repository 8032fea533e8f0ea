# vesk_test_discover_cases(<target> [PREFIX <prefix>] [PROPERTIES <name> <value>...]
#                          [DISCOVERY_TIMEOUT <seconds>])
#
# Registers each case of the test executable <target> as a CTest test of its
# own, named <prefix><case> and running `<executable> --exact <case>`. The
# cases are read from the executable's `--list` output when CTest starts
# (again only after the executable or this call changed); an ignored case,
# and a case that skips itself at run time, show as skipped (their one-case
# run reports them ignored). PROPERTIES apply to every
# registered test. A cross build runs the executable through the target's
# CROSSCOMPILING_EMULATOR, for the listing and for each test.
function(vesk_test_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;DISCOVERY_TIMEOUT" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vesk_test_discover_cases: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vesk_test_discover_cases: `${target}` is not a target")
  endif()
  if(NOT DEFINED arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()

  # A second call for the same target writes files of its own.
  get_property(calls TARGET ${target} PROPERTY VESK_TEST_DISCOVERY_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY VESK_TEST_DISCOVERY_CALLS ${calls})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases_${calls}")

  # The executable's path per configuration, known only at generation time.
  file(GENERATE OUTPUT "${base}_exe_$<CONFIG>.cmake"
       CONTENT "set(vesk_test_discovery_exe [==[$<TARGET_FILE:${target}>]==])\n")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config_ref "\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(config_ref "${CMAKE_BUILD_TYPE}")
  endif()

  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(quoted_emulator "")
  foreach(word IN LISTS emulator)
    string(APPEND quoted_emulator " [==[${word}]==]")
  endforeach()
  set(quoted_properties "")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND quoted_properties " [==[${word}]==]")
  endforeach()

  set(include_file "${base}_include.cmake")
  file(WRITE "${include_file}" "# Written by vesk_test_discover_cases(${target}); read by CTest.
include([==[${base}_exe_${config_ref}.cmake]==])
set(vesk_test_discovery_cases [==[${base}.cmake]==])
if(NOT EXISTS \"\${vesk_test_discovery_exe}\")
  add_test([==[${arg_PREFIX}${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
elseif(NOT EXISTS \"\${vesk_test_discovery_cases}\"
       OR \"\${vesk_test_discovery_exe}\" IS_NEWER_THAN \"\${vesk_test_discovery_cases}\"
       OR CMAKE_CURRENT_LIST_FILE IS_NEWER_THAN \"\${vesk_test_discovery_cases}\")
  set(vesk_test_discovery_emulator${quoted_emulator})
  set(vesk_test_discovery_prefix [==[${arg_PREFIX}]==])
  set(vesk_test_discovery_properties${quoted_properties})
  set(vesk_test_discovery_timeout ${arg_DISCOVERY_TIMEOUT})
  include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vesk_test_discover_worker.cmake]==])
endif()
if(EXISTS \"\${vesk_test_discovery_cases}\")
  include(\"\${vesk_test_discovery_cases}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
