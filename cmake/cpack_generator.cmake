# Read by cpack as it starts each generator.
cmake_policy(SET CMP0109 NEW)  # a program found must be executable
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PAGETXT_LINKED_STATIC)
  find_program(CPACK_PAGETXT_SHLIBDEPS dpkg-shlibdeps)
  if(NOT CPACK_PAGETXT_SHLIBDEPS)
    message(FATAL_ERROR "pagetxt: the package's dependencies need dpkg-shlibdeps (Debian: dpkg-dev)")
  endif()
endif()
