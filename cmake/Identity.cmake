# The product's identity, read from config/app.json before project() so that the project, the
# program, the packaging files, the tests and the CI scripts all take it from that one file.
#   FOMEL_PRODUCT_NAME  "Fomel-wealth"          the name the desktop shows and the commands answer
#   FOMEL_PROGRAM       "fomel-wealth"          the executable and the Debian package
#   FOMEL_TITLE         the main window's title
#   FOMEL_VERSION       a semantic version, major.minor.patch
#   FOMEL_IDENTIFIER    reverse-DNS application id: desktop file, metainfo, session bus name
#   FOMEL_SUMMARY       one line for the desktop file, metainfo, manual page and Debian package
# and, through cmake/DesktopTexts.cmake, the texts the desktop shows of the program outside its
# window (`desktop`: generic name, keywords, description and their translations).
# `cmake -DFOMEL_APP_JSON=<file> -P cmake/Identity.cmake` checks another file the same way.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(FOMEL_APP_JSON "${CMAKE_CURRENT_LIST_DIR}/../config/app.json")
  cmake_path(NORMAL_PATH FOMEL_APP_JSON)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FOMEL_APP_JSON}")
endif()
file(READ "${FOMEL_APP_JSON}" fomel_app_json)
foreach(pair "PRODUCT_NAME=product_name" "PROGRAM=program" "TITLE=title" "VERSION=version"
             "IDENTIFIER=identifier")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 var)
  list(GET pair 1 key)
  string(JSON value ERROR_VARIABLE error GET "${fomel_app_json}" identity ${key})
  if(error OR value STREQUAL "")
    message(FATAL_ERROR "${FOMEL_APP_JSON}: identity.${key} is missing or empty (${error})")
  endif()
  set(FOMEL_${var} "${value}")
endforeach()
string(JSON FOMEL_SUMMARY ERROR_VARIABLE error GET "${fomel_app_json}" package description)
if(error OR FOMEL_SUMMARY STREQUAL "")
  message(FATAL_ERROR "${FOMEL_APP_JSON}: package.description is missing or empty (${error})")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/DesktopTexts.cmake")
unset(fomel_app_json)
if(NOT FOMEL_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "${FOMEL_APP_JSON}: identity.version must be major.minor.patch, not `${FOMEL_VERSION}`")
endif()
if(NOT FOMEL_PROGRAM MATCHES "^[a-z0-9][a-z0-9+.-]+$")
  message(FATAL_ERROR "${FOMEL_APP_JSON}: identity.program must be a lower-case Debian package name, not `${FOMEL_PROGRAM}`")
endif()
if(NOT FOMEL_IDENTIFIER MATCHES "^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$")
  message(FATAL_ERROR "${FOMEL_APP_JSON}: identity.identifier must be a reverse-DNS name, not `${FOMEL_IDENTIFIER}`")
endif()
foreach(text FOMEL_PRODUCT_NAME FOMEL_TITLE)
  string(FIND "${${text}}" ")fomel\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${FOMEL_APP_JSON}: the identity may not contain the text )fomel\"")
  endif()
endforeach()

# fomel_write_identity(): after project(), the identity as a C++ header (target fomel_identity)
# and as shell assignments in <build>/identity.env for the CI scripts and shell tests.
function(fomel_write_identity)
  set(dir "${PROJECT_BINARY_DIR}/generated/identity")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/identity.h.in" "${dir}/fomel/identity.h" @ONLY)
  foreach(var PRODUCT_NAME PROGRAM TITLE VERSION IDENTIFIER)
    string(REPLACE "'" "'\\''" FOMEL_${var}_SH "${FOMEL_${var}}")
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/identity.env.in"
                 "${PROJECT_BINARY_DIR}/identity.env" @ONLY)
  add_library(fomel_identity INTERFACE)
  target_include_directories(fomel_identity INTERFACE "${dir}")
endfunction()
