# What the install tree and the Debian package carry beside the program: the
# copyright file in the Debian format, a changelog, both and the manual page
# compressed; then the package's fields for cpack -G DEB.

set(PAGETXT_DEB_MAINTAINER "pagetxt authors <pagetxt@example.org>" CACHE STRING
    "Maintainer of the Debian package (name <address>), also in its changelog")

# The copyright file, from LICENSE: its copyright line and its text, each
# line indented, "." for a blank one.
file(READ LICENSE pagetxt_licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
if(NOT pagetxt_licence MATCHES "Copyright \\(c\\) ([^\n]*)")
  message(FATAL_ERROR "LICENSE: no copyright line")
endif()
set(pagetxt_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n\nPermission" "Permission" pagetxt_licence_text "${pagetxt_licence}")
string(STRIP "${pagetxt_licence_text}" pagetxt_licence_text)
string(REPLACE "\n\n" "\n.\n" pagetxt_licence_text "${pagetxt_licence_text}")
string(REPLACE "\n" "\n " pagetxt_licence_text " ${pagetxt_licence_text}")
configure_file(doc/copyright.in "${CMAKE_BINARY_DIR}/copyright" @ONLY)

# The changelog has one entry, this version's, dated as its manual page so
# that one source always gives the same entry.
function(pagetxt_manual_date out)
  file(STRINGS doc/pagetxt.1.in title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES " ([0-9][0-9][0-9][0-9])-0?([0-9]+)-0?([0-9]+) ")
    message(FATAL_ERROR "doc/pagetxt.1.in: no date YYYY-MM-DD on its .TH line")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2} - 1")
  set(day ${CMAKE_MATCH_3})
  # The day of the week by Sakamoto's method, 0 for Sunday.
  set(y ${year})
  if(month LESS 2)
    math(EXPR y "${y} - 1")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET offsets ${month} offset)
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekdays ${weekday} weekday)
  list(GET months ${month} month)
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(${out} "${weekday}, ${day} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
pagetxt_manual_date(pagetxt_changelog_date)
configure_file(doc/changelog.in "${CMAKE_BINARY_DIR}/changelog" @ONLY)

# Compressed without name or time stamp in the gzip header: every build of
# one source gives the same bytes.
find_program(PAGETXT_GZIP gzip)
set(pagetxt_manual "${CMAKE_BINARY_DIR}/pagetxt.1")
set(pagetxt_changelog "${CMAKE_BINARY_DIR}/changelog")
if(PAGETXT_GZIP)
  foreach(file IN ITEMS pagetxt_manual pagetxt_changelog)
    execute_process(COMMAND "${PAGETXT_GZIP}" -9 -n -c "${${file}}"
                    OUTPUT_FILE "${${file}}.gz" COMMAND_ERROR_IS_FATAL ANY)
    set(${file} "${${file}}.gz")
  endforeach()
endif()

# cpack -G DEB makes pagetxt_VERSION_ARCH.deb from the install tree, under
# /usr whatever CMAKE_INSTALL_PREFIX is. For the prefix /, GNUInstallDirs
# starts the folders themselves with usr/: the package's root is then /.
set(CPACK_GENERATOR DEB)
# Each package's summary, then one paragraph in lines that a terminal of 80
# columns shows whole. (No CPACK_PACKAGE_DESCRIPTION_SUMMARY: cpack would
# put it before every package's own.)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION [[
render HTML documents as text for a character terminal
pagetxt is a filter that reads HTML documents and writes them to standard
output as formatted plain text: margins and indentation, ANSI styles, lists,
tables, forms, word wrap, link references and selectors that show or hide
parts of the page. It renders in one streaming pass, without building a
document tree, in memory that does not grow with the size of the input.]])
if(CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAGETXT_DEB_MAINTAINER}")
# dpkg-shlibdeps names what a dynamic program links (cpack -G DEB stops
# without it, rather than make a package that depends on nothing), and
# passes over a static one, which has the C library built in and loads
# nothing at run time: it depends on no package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Three packages, one per install component: the program; the shared
# library alone, named for its SONAME, with its shlibs file and ldconfig
# trigger; and what building against it needs, tied to that very library.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME pagetxt)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libpagetxt${pagetxt_soversion})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpagetxt-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The library's control files: its shlibs line (programs built against
# this release need this release or a later one of the same SONAME) and the
# ldconfig trigger, which stands in for the ldconfig calls cpack would
# write into maintainer scripts (empty ones of our own keep them out).
file(WRITE "${CMAKE_BINARY_DIR}/deb-library/shlibs"
     "libpagetxt ${pagetxt_soversion} libpagetxt${pagetxt_soversion} (>= ${PROJECT_VERSION})\n")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/deb/triggers" "${CMAKE_CURRENT_LIST_DIR}/deb/postinst"
     "${CMAKE_CURRENT_LIST_DIR}/deb/postrm" DESTINATION "${CMAKE_BINARY_DIR}/deb-library")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/deb-library/shlibs"
    "${CMAKE_BINARY_DIR}/deb-library/triggers" "${CMAKE_BINARY_DIR}/deb-library/postinst"
    "${CMAKE_BINARY_DIR}/deb-library/postrm")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libpagetxt${pagetxt_soversion} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION [[
library rendering HTML documents as text for a character terminal
libpagetxt renders HTML documents as formatted plain text, as the pagetxt
filter does, for programs that call it: options as the filter's, text and
link references through callbacks, documents from memory or read in
blocks, any number of renderers in separate threads. This package holds
the shared library.]])
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [[
library rendering HTML documents as text (development files)
libpagetxt renders HTML documents as formatted plain text, as the pagetxt
filter does, for programs that call it. This package holds the C header,
the static library, the pkg-config file and the CMake package.]])
# The Python module, where the tree builds it: python3-pagetxt, for the
# minor release of Python it was built for (an extension module is built
# for one), with the C and C++ libraries as dpkg-shlibdeps finds them.
if(pagetxt_python_built)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-pagetxt)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR pagetxt_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${pagetxt_python_next})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION [[
HTML documents rendered as text, for Python
The pagetxt module renders HTML documents as formatted plain text, as the
pagetxt filter does, inside a Python program: pagetxt.render(page) gives
the text of a page from bytes, a str, a file or a file object, with the
filter's options as keywords, and render_links its link references as
data. The GIL is let go while it renders.]])
endif()
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake")
set(CPACK_PAGETXT_LINKED_STATIC ${pagetxt_linked_static})
include(CPack)
