# Running the Windows build's programs under Wine: a prefix inside the build
# tree, a warm wineserver for the whole test run (see tests/wine).
find_program(WINE64_LOADER wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
find_program(WINE64_LOADER wine64)
find_program(WINESERVER64 wineserver64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
find_program(WINESERVER64 NAMES wineserver64 wineserver)
if(NOT WINE64_LOADER OR NOT WINESERVER64)
  message(WARNING "wine64 not found: the Windows tests cannot run")
  return()
endif()
set(ZORSET_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file(${CMAKE_SOURCE_DIR}/tests/wine/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/tests/wine/wine-server.sh.in ${CMAKE_BINARY_DIR}/wine-server.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
set(ZORSET_HAVE_WINE ON)
