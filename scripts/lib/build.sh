# Sourced by the commands that build with the presets (Ninja): a build
# folder another generator made (Unix Makefiles, before the presets named
# Ninja) keeps its outputs and loses its cache, which CMake would refuse.
#   forget_other_generator BUILD_DIR
forget_other_generator() {
    local cache=$1/CMakeCache.txt
    if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
        rm -rf "$cache" "$1/CMakeFiles"
    fi
}
