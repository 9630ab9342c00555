# shellcheck shell=bash
# Sourced by the scripts that build: Ninja, and every compiler run through
# ccache, whose cache (~/.cache/ccache) outlives build folders and fresh
# clones, so a build after a small change (or in a new clone) recompiles
# little. Set CMAKE_GENERATOR or CMAKE_CXX_COMPILER_LAUNCHER to choose others.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  # Paths below the clone are hashed relative to it, so another clone in
  # another folder finds the same results (its debug information then names
  # the folder of the build that filled the cache).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
