# Package configuration of an installed vesk_test: the targets
# vesk_test::runner and vesk_test::main, vesk_test_discover_cases() and
# vesk_test_golden_dir().
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/vesk_test-targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/vesk_test_discover_cases.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/vesk_test_golden_dir.cmake)
