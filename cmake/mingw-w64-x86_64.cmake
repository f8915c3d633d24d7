# Cross-building for 64-bit Windows from Debian with MinGW-w64 (posix threads). The C++ runtime and
# libgcc are linked statically; what the programs still import (winpthread, Qt) is found from their
# import tables when they are packaged. Programs built for Windows run under Wine when CMake runs
# them at build time (the examples) and in the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SPARKLOOM_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SPARKLOOM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPARKLOOM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SPARKLOOM_MINGW_TRIPLE}-windres)

# Where the Windows libraries are: the compiler's own, then the folders the dependency script fills
# (SPARKLOOM_WINDOWS_PREFIX and, once Qt is built, SPARKLOOM_WINDOWS_QT; also read from the
# environment, so that the builds of the dependencies and CMake's trial compilations see them too).
foreach(folder SPARKLOOM_WINDOWS_PREFIX SPARKLOOM_WINDOWS_QT)
  if(NOT ${folder} AND DEFINED ENV{${folder}})
    set(${folder} $ENV{${folder}})
  endif()
endforeach()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SPARKLOOM_WINDOWS_PREFIX SPARKLOOM_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${SPARKLOOM_MINGW_TRIPLE} ${SPARKLOOM_WINDOWS_PREFIX} ${SPARKLOOM_WINDOWS_QT})
list(APPEND CMAKE_PREFIX_PATH ${SPARKLOOM_WINDOWS_PREFIX} ${SPARKLOOM_WINDOWS_QT})
if(SPARKLOOM_WINDOWS_QT)
  # Qt's tools (moc, uic, rcc) run on Debian: its own Qt of the same version.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

find_program(SPARKLOOM_WINE NAMES wine)
if(SPARKLOOM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPARKLOOM_WINE})
endif()
