# The Windows backends without Qt, cross-built (see mingw-w64-x86_64.cmake) and
# tested under Wine by scripts/test-windows: the settings library on the
# registry and DPAPI, the Windows desktop sources that need no Qt, and their
# tests. Nothing of the program's window, network or pictures is built here.
if(NOT WIN32)
  message(FATAL_ERROR "BROVANTA_WINDOWS_BACKENDS builds for Windows: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake")
endif()

if(BROVANTA_BUILD_TESTS)
  # GoogleTest from source for the target, before our warning options reach it.
  set(BROVANTA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest's source tree (Debian's googletest package)")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # It names its targets GTest::gtest and GTest::gtest_main, as find_package(GTest) does.
  add_subdirectory(${BROVANTA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

add_compile_options(-Wall -Wextra)
add_subdirectory(src)

# The program's resource script, which a test compiles into itself.
enable_language(RC)

if(BROVANTA_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
