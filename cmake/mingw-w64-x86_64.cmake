# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix). The
# POSIX thread model is the one with std::thread and std::mutex, so its compilers are named
# explicitly rather than through the alternatives.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefixo x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefixo}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefixo}-g++-posix)
# The embedded rank tables are assembled by the C compiler driver (.S, through the preprocessor).
set(CMAKE_ASM_COMPILER ${mingw_prefixo}-gcc-posix)
set(CMAKE_RC_COMPILER ${mingw_prefixo}-windres)
set(CMAKE_AR ${mingw_prefixo}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_prefixo}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot only; programs (python3, wx-config) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefixo})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A wxWidgets built for Windows outside the sysroot (packaging/windows/build.sh keeps one in
# /var/cache/vindrel) is searched under its own prefix, the folder above its wx-config.
if(wxWidgets_CONFIG_EXECUTABLE)
  get_filename_component(vindrel_wx_prefixo "${wxWidgets_CONFIG_EXECUTABLE}" DIRECTORY)
  get_filename_component(vindrel_wx_prefixo "${vindrel_wx_prefixo}" DIRECTORY)
  list(APPEND CMAKE_FIND_ROOT_PATH "${vindrel_wx_prefixo}")
endif()
