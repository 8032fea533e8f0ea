# Installs the public headers and every internal header they can reach, so that
# they include each other as "vesk_test/internal/<path>": a consumer then needs
# only the top include directory on its path, and its own platform/ or runner/
# headers there can never stand in for ours. Runs as an install script, after
# VESK_SOURCE_DIR (this source tree) and VESK_INCLUDEDIR (the include
# directory, relative to the prefix or absolute) are set.
set(include_dir ${VESK_INCLUDEDIR})
if(NOT IS_ABSOLUTE ${include_dir})
  set(include_dir ${CMAKE_INSTALL_PREFIX}/${include_dir})
endif()
set(include_dir $ENV{DESTDIR}${include_dir})

function(install_header source destination)
  file(READ ${source} text)
  string(REGEX REPLACE "#include \"(platform|runner)/" "#include \"vesk_test/internal/\\1/"
         text "${text}")
  get_filename_component(directory ${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  # Written only when it changes, as install(FILES) does.
  if(EXISTS ${destination})
    file(READ ${destination} installed)
    if(installed STREQUAL text)
      message(STATUS "Up-to-date: ${destination}")
      return()
    endif()
  endif()
  message(STATUS "Installing: ${destination}")
  file(WRITE ${destination} "${text}")
endfunction()

# The public headers, each one under vesk_test/.
file(GLOB public_headers RELATIVE ${VESK_SOURCE_DIR}/include ${VESK_SOURCE_DIR}/include/vesk_test/*.hpp)
foreach(header IN LISTS public_headers)
  install_header(${VESK_SOURCE_DIR}/include/${header} ${include_dir}/${header})
endforeach()
# Every internal header, not a hand-kept list: what the public header reaches
# changes as the internals do.
foreach(internal_dir IN ITEMS platform runner)
  file(GLOB_RECURSE headers RELATIVE ${VESK_SOURCE_DIR} ${VESK_SOURCE_DIR}/${internal_dir}/*.hpp)
  foreach(header IN LISTS headers)
    install_header(${VESK_SOURCE_DIR}/${header} ${include_dir}/vesk_test/internal/${header})
  endforeach()
endforeach()
