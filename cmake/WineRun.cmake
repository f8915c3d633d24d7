# Writes wine-run.sh into the build folder and makes it the emulator of every program target.
# The compiler's runtime DLLs (winpthread; libstdc++ and libgcc for what is not linked statically).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE SPARKLOOM_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(SPARKLOOM_MINGW_RUNTIME_DIR "${SPARKLOOM_MINGW_LIBSTDCXX}" DIRECTORY)
set(SPARKLOOM_WINEPATH_LIST /usr/${SPARKLOOM_MINGW_TRIPLE}/lib ${SPARKLOOM_MINGW_RUNTIME_DIR})
# Qt finds its plugins beside its own DLLs (bin/../plugins); Wine hands no QT_ variable to a program.
if(Qt6_FOUND OR SPARKLOOM_WINDOWS_QT)
  list(APPEND SPARKLOOM_WINEPATH_LIST ${SPARKLOOM_WINDOWS_QT}/bin)
endif()
list(JOIN SPARKLOOM_WINEPATH_LIST ";" SPARKLOOM_WINEPATH)
if(DEFINED ENV{SPARKLOOM_WINDOWS_CACHE})
  set(SPARKLOOM_WINEPREFIX "$ENV{SPARKLOOM_WINDOWS_CACHE}/wine")
else()
  set(SPARKLOOM_WINEPREFIX "$ENV{HOME}/.cache/sparkloom-windows/wine")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
