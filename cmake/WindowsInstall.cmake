# What `cmake --install` puts where on Windows: one folder that runs on a
# clean Windows. The program; the Qt plug-ins it loads at run time (the
# platform, the styles, the picture formats) in the sub-folders where Qt looks
# for them beside the program; every DLL these link that is not part of
# Windows, found by reading their imports (CMake's runtime-dependency scan of
# the PE files), not from a list of names; and the help page.

# The plug-ins, from the Qt the program is built with.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin_folder "${qt_core_dll}" DIRECTORY)
get_filename_component(qt_prefix "${qt_bin_folder}" DIRECTORY)
set(qt_plugin_folder "${qt_prefix}/plugins")
set(qt_plugins
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qtiff.dll)
set(plugin_files)
foreach(plugin IN LISTS qt_plugins)
  if(NOT EXISTS "${qt_plugin_folder}/${plugin}")
    message(FATAL_ERROR "Qt plug-in ${plugin} not found under ${qt_plugin_folder}")
  endif()
  get_filename_component(kind "${plugin}" DIRECTORY)
  install(FILES "${qt_plugin_folder}/${plugin}" DESTINATION "${CMAKE_INSTALL_BINDIR}/${kind}")
  list(APPEND plugin_files "${qt_plugin_folder}/${plugin}")
endforeach()

install(TARGETS Brovanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Where the DLLs they import are looked for: Qt's, the other libraries' (each
# pkg-config prefix's bin), and the compiler's runtime.
set(dll_folders "${qt_bin_folder}")
foreach(prefix IN ITEMS "${CURL_PREFIX}" "${OPENJP2_PREFIX}")
  if(prefix)
    list(APPEND dll_folders "${prefix}/bin")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_folder "${runtime_dll}" DIRECTORY)
list(APPEND dll_folders "${runtime_folder}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE pthread_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(pthread_folder "${pthread_dll}" DIRECTORY)
list(APPEND dll_folders "${pthread_folder}")
list(REMOVE_DUPLICATES dll_folders)

# The scan runs at install time. Windows' DLL names know no case, and CMake
# looks for them in lower case, which a Linux folder would not match
# ("qt6core.dll" for Qt6Core.dll): it looks in a folder of lower-case links
# to the DLLs instead, and installs what the links lead to, under their own
# names. A DLL found in none of the folders is one Windows provides
# (kernel32, user32, the api-ms-win-* sets ...): it is left out, and
# scripts/test-windows checks that each such name is a DLL of Windows' own.
find_program(BROVANTA_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
install(CODE "
  set(lower_case_names \"${PROJECT_BINARY_DIR}/dll-names\")
  file(REMOVE_RECURSE \"\${lower_case_names}\")
  file(MAKE_DIRECTORY \"\${lower_case_names}\")
  foreach(folder IN ITEMS ${dll_folders})
    file(GLOB dlls \"\${folder}/*.dll\" \"\${folder}/*.DLL\")
    foreach(dll IN LISTS dlls)
      get_filename_component(name \"\${dll}\" NAME)
      string(TOLOWER \"\${name}\" name)
      if(NOT EXISTS \"\${lower_case_names}/\${name}\")
        file(CREATE_LINK \"\${dll}\" \"\${lower_case_names}/\${name}\" SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${BROVANTA_OBJDUMP}\")
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"$<TARGET_FILE:Brovanta>\"
    LIBRARIES ${plugin_files}
    DIRECTORIES \"\${lower_case_names}\"
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR from_windows)
  foreach(link IN LISTS found)
    file(REAL_PATH \"\${link}\" dll)
    file(INSTALL \"\${dll}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endforeach()
  # `cmake --install --strip` strips the program; the DLLs and plug-ins copied
  # beside it lose their debugging sections and symbol tables too (libstdc++ alone
  # carries 20 MB of them; what Windows links by is the export table).
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE copied \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.dll\")
    foreach(dll IN LISTS copied)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
  list(JOIN from_windows \" \" from_windows)
  message(STATUS \"Left to Windows: \${from_windows}\")
")

# The help page, where the program looks for it from its own folder.
install(DIRECTORY resources/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${BROVANTA_HELP_DIR})
