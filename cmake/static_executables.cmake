# Links every Linux executable of the build fully static, so that a process
# starts without the dynamic loader: no shared objects to find, map and
# relocate. That halves the start-up of a short run such as `--list`.
#
# Why full static and not only the C++ runtime: linking libstdc++ and libgcc
# statically still loads and relocates the C library, and saves about half as
# much. Why not static-pie: the executable then relocates itself at every start,
# which gives back much of the gain.
#
# A static C library breaks name-service lookups (getpwnam, getaddrinfo and the
# like need the shared library's plug-ins) and dlopen; none of our programs
# calls either, and the linker warns should one ever do so. The runtimes of the
# sanitizers cannot be linked statically, so a build whose compile or link flags
# name -fsanitize keeps dynamic linking; so does VESK_STATIC_EXECUTABLES=OFF.
#
# Applied by directory, so it covers every executable added after it, and
# only executables: a shared library added later is left alone. An executable
# that links GoogleTest sets the target property VESK_DYNAMIC_LINK: GoogleTest
# holds a name-service lookup (for streaming results to a socket).
if(WIN32)
  return()
endif()

set(vesk_flags_seen "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_BUILD_TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" vesk_build_type)
  string(APPEND vesk_flags_seen " ${CMAKE_CXX_FLAGS_${vesk_build_type}}"
         " ${CMAKE_EXE_LINKER_FLAGS_${vesk_build_type}}")
endif()
if(vesk_flags_seen MATCHES "-fsanitize")
  set(vesk_static_default OFF)
else()
  set(vesk_static_default ON)
endif()
option(VESK_STATIC_EXECUTABLES "Link the Linux executables fully static" ${vesk_static_default})

if(VESK_STATIC_EXECUTABLES)
  add_link_options("$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VESK_DYNAMIC_LINK>>>>:-static>")
endif()
