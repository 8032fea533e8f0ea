# The runner as a library for test authors, under the names a consumer uses in
# either way of taking it in:
#   find_package(vesk_test CONFIG REQUIRED)  (an installed copy), or
#   add_subdirectory(<this source tree>)
# both give vesk_test::runner (the runner with <vesk_test/vesk_test.hpp>),
# vesk_test::main (the runner plus a `main` that runs every registered case)
# and the functions vesk_test_discover_cases() and vesk_test_golden_dir().
include(GNUInstallDirs)

# Installed, the headers include each other below the one include directory
# (see vesk_test_install_headers.cmake).
target_include_directories(vesk_test_platform PUBLIC
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(vesk_test_runner PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# A consumer needs C++17 for the public header and everything it includes;
# the library's own sources are C++20, which its consumers do not inherit.
target_compile_features(vesk_test_runner PUBLIC cxx_std_17)

add_library(vesk_test_main STATIC runner/library/main.cpp)
target_link_libraries(vesk_test_main PUBLIC vesk_test_runner)

foreach(library IN ITEMS vesk_test_platform vesk_test_runner vesk_test_main)
  target_compile_features(${library} PRIVATE cxx_std_20)
endforeach()

set_target_properties(vesk_test_platform PROPERTIES OUTPUT_NAME vesk_test_platform EXPORT_NAME platform)
set_target_properties(vesk_test_runner PROPERTIES OUTPUT_NAME vesk_test_runner EXPORT_NAME runner)
set_target_properties(vesk_test_main PROPERTIES OUTPUT_NAME vesk_test_main EXPORT_NAME main)

add_library(vesk_test::platform ALIAS vesk_test_platform)
add_library(vesk_test::runner ALIAS vesk_test_runner)
add_library(vesk_test::main ALIAS vesk_test_main)

include(${CMAKE_CURRENT_LIST_DIR}/vesk_test_discover_cases.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/vesk_test_golden_dir.cmake)

# Installed: the three libraries, the public header, the headers it reaches,
# the package files. Nothing else of the build (no tests, benchmarks, fuzz
# targets, no `vesk`) has an install rule.
set(vesk_test_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vesk_test)
install(TARGETS vesk_test_platform vesk_test_runner vesk_test_main EXPORT vesk_test_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers, with their include lines pointed below vesk_test/internal/.
install(CODE "set(VESK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(VESK_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vesk_test_install_headers.cmake)
install(EXPORT vesk_test_targets NAMESPACE vesk_test:: FILE vesk_test-targets.cmake
        DESTINATION ${vesk_test_config_dir})
install(FILES cmake/vesk_test-config.cmake cmake/vesk_test_discover_cases.cmake
              cmake/vesk_test_discover_worker.cmake cmake/vesk_test_golden_dir.cmake
        DESTINATION ${vesk_test_config_dir})
