# The Python module: the C library's code and its binding in one extension,
# pagetxt._pagetxt, built into BUILD/python/pagetxt with the package's
# Python files, so that PYTHONPATH=BUILD/python imports it.
#
# It is built for the system's interpreter, where the distribution's
# packages (pytest, dask) are, unless Python3_EXECUTABLE names another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
if(PAGETXT_PYTHON STREQUAL "ON")
  find_package(Python3 COMPONENTS Interpreter Development.Module REQUIRED)
else()
  find_package(Python3 COMPONENTS Interpreter Development.Module)
endif()
if(NOT Python3_Development.Module_FOUND)
  message(STATUS "pagetxt: no Python headers (Debian: python3-dev): the Python module is not built")
  return()
endif()
enable_language(C)
set(pagetxt_python_built ON)

Python3_add_library(pagetxt_python MODULE WITH_SOABI python/src/pagetxt_module.c ${library_sources})
target_include_directories(pagetxt_python PRIVATE src include)
target_compile_definitions(pagetxt_python PRIVATE PAGETXT_VERSION="${PROJECT_VERSION}")
# Only PyInit__pagetxt is seen from outside.
set_target_properties(pagetxt_python PROPERTIES
  OUTPUT_NAME _pagetxt C_STANDARD 11 C_STANDARD_REQUIRED ON
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/python/pagetxt"
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(pagetxt_python PRIVATE -Wl,-z,relro,-z,now)
if(pagetxt_one_partition)
  target_link_options(pagetxt_python PRIVATE -flto-partition=one)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  target_compile_definitions(pagetxt_python PRIVATE _FORTIFY_SOURCE=2)
endif()
foreach(file __init__.py __init__.pyi py.typed)
  configure_file(python/pagetxt/${file} "${CMAKE_BINARY_DIR}/python/pagetxt/${file}" COPYONLY)
endforeach()

# The Debian layout under the prefix (/usr: /usr/lib/python3/dist-packages);
# left out of a plain install, which is the program's and the library's.
set(PAGETXT_PYTHON_INSTALL_DIR "lib/python3/dist-packages" CACHE STRING
    "Folder under the prefix that the Python package pagetxt is installed into")
install(TARGETS pagetxt_python LIBRARY DESTINATION ${PAGETXT_PYTHON_INSTALL_DIR}/pagetxt
        COMPONENT python EXCLUDE_FROM_ALL)
install(FILES python/pagetxt/__init__.py python/pagetxt/__init__.pyi python/pagetxt/py.typed
        DESTINATION ${PAGETXT_PYTHON_INSTALL_DIR}/pagetxt COMPONENT python EXCLUDE_FROM_ALL)
