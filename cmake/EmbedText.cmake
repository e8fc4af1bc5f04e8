# shell_embed_text(<out_var> FILE <file> SYMBOL <name> NAMESPACE <ns> [SUBSTITUTE])
# Writes a C++ source defining `const std::string_view <ns>::<name>` with the file's text, and
# sets <out_var> to its path. SUBSTITUTE replaces @VAR@ references with CMake variables first.
# The file is a configure dependency, so editing it regenerates the source.
function(shell_embed_text out_var)
  cmake_parse_arguments(E "SUBSTITUTE" "FILE;SYMBOL;NAMESPACE" "" ${ARGN})
  file(READ "${E_FILE}" content)
  if(E_SUBSTITUTE)
    string(CONFIGURE "${content}" content @ONLY)
  endif()
  string(FIND "${content}" ")embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${E_FILE} contains the raw-string delimiter )embed\"")
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_SYMBOL}.cpp")
  file(WRITE "${source}.in"
       "// Generated from ${E_FILE}; do not edit.\n#include <string_view>\n"
       "namespace ${E_NAMESPACE} {\nextern const std::string_view ${E_SYMBOL};\n"
       "const std::string_view ${E_SYMBOL} = R\"embed(${content})embed\";\n}\n")
  configure_file("${source}.in" "${source}" COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${E_FILE}")
  set(${out_var} "${source}" PARENT_SCOPE)
endfunction()
