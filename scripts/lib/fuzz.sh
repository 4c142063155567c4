# Sourced by the fuzz scripts: builds the fuzz targets alone, optimised, in
# build/fuzz (the preset fuzz) with the jobs given.
#   fuzz_build JOBS
fuzz_build() {
    # A build/fuzz of the fuzz folder's own project (before the targets
    # joined the main one) keeps its corpus and findings; its cache goes.
    if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/fuzz$' build/fuzz/CMakeCache.txt; then
        rm -rf build/fuzz/CMakeCache.txt build/fuzz/CMakeFiles
    fi
    . scripts/lib/build.sh
    forget_other_generator build/fuzz
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$1" >/dev/null
}
