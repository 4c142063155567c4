# zorsetup.exe carries its manifest: elevation asked for, no supported
# system declared.   -DEXE=<zorsetup.exe>
file(STRINGS ${EXE} manifest REGEX "requestedExecutionLevel|supportedOS")
if(NOT manifest MATCHES "level=\"requireAdministrator\"")
  message(FATAL_ERROR "zorsetup.exe does not ask for elevation: ${manifest}")
endif()
if(manifest MATCHES "supportedOS")
  message(FATAL_ERROR "zorsetup.exe declares a supported system")
endif()
message("manifest: ok")
