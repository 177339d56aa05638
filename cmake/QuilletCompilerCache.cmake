# Compiles through ccache when it is installed. Paths under the source tree are hashed relative
# to the build folder, so two checkouts of the project (or a clean clone in CI) share the cache.
find_program(QUILLET_CCACHE ccache)
if(QUILLET_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(quillet_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
                       "CCACHE_NOHASHDIR=1" "${QUILLET_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${quillet_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quillet_launcher})
endif()
