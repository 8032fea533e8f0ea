# vesk_test_golden_dir(<target> <dir>)
#
# Gives the test executable <target> the directory of the golden files that
# vesk_test::check_golden compares with, when VESK_TEST_GOLDEN_DIR does not
# name one at run time. A relative <dir> is taken from the calling
# CMakeLists.txt's directory. Adds to <target> a generated source file that
# records the directory when the program starts.
function(vesk_test_golden_dir target dir)
  if(ARGN)
    message(FATAL_ERROR "vesk_test_golden_dir: unknown arguments: ${ARGN}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vesk_test_golden_dir: `${target}` is not a target")
  endif()
  get_filename_component(absolute "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_golden_dir.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Written by vesk_test_golden_dir(${target}).
#include <vesk_test/golden.hpp>

static const vesk_test::detail::golden_dir_registration vesk_test_golden_dir_of_target{
    R\"vesk_golden_dir(@absolute@)vesk_golden_dir\"};
" @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()
