# Installs the build into a scratch prefix, builds the tiny caller against
# the installed package with the same toolchain, and runs it under Wine.
#   -DBUILD=<build dir> -DSOURCE=<source dir> -DTOOLCHAIN=<file> -DRUN=<wine-run.sh>
set(prefix ${BUILD}/package-test/prefix)
set(caller ${BUILD}/package-test/caller)
file(REMOVE_RECURSE ${BUILD}/package-test)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(f include/zorset.h bin/ZORSet64.dll lib/libZORSet64.dll.a lib/ZORSet64.lib
        lib/cmake/ZORSet/ZORSetConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/package -B ${caller}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the caller failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${caller} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the caller failed")
endif()
file(COPY ${prefix}/bin/ZORSet64.dll DESTINATION ${caller})
execute_process(COMMAND ${RUN} ${caller}/caller.exe RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message("${out}")
if(rc)
  message(FATAL_ERROR "the caller failed (${rc})")
endif()
