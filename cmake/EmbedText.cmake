# shell_embed_text(<out_var> FILE <file> SYMBOL <name> NAMESPACE <ns> [SUBSTITUTE])
# Writes a C++ source defining `const std::string_view <ns>::<name>` with the file's text, and
# sets <out_var> to its path. SUBSTITUTE replaces @VAR@ references with CMake variables first.
# The file is a configure dependency, so editing it regenerates the source.
function(shell_embed_text out_var)
  cmake_parse_arguments(E "SUBSTITUTE" "FILE;SYMBOL;NAMESPACE" "" ${ARGN})
  file(READ "${E_FILE}" content)
  if(E_SUBSTITUTE)
    # A name that no list defines would become an empty text without a word: refuse it.
    string(REGEX MATCHALL "@[A-Za-z_][A-Za-z0-9_]*@" references "${content}")
    foreach(reference IN LISTS references)
      string(REGEX REPLACE "^@(.*)@$" "\\1" name "${reference}")
      if(NOT DEFINED ${name})
        message(FATAL_ERROR "${E_FILE} refers to ${reference}, which nothing defines")
      endif()
    endforeach()
    string(CONFIGURE "${content}" content @ONLY)
  endif()
  string(FIND "${content}" ")embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${E_FILE} contains the raw-string delimiter )embed\"")
  endif()
  # configure_file writes the source only when its text changes, and inserts the text as it is:
  # what the template receives is not read for @VAR@ references again.
  set(EMBED_FILE "${E_FILE}")
  set(EMBED_NAMESPACE "${E_NAMESPACE}")
  set(EMBED_SYMBOL "${E_SYMBOL}")
  set(EMBED_CONTENT "${content}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/embedded_text.cpp.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_SYMBOL}.cpp" @ONLY)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_SYMBOL}.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${E_FILE}")
  set(${out_var} "${source}" PARENT_SCOPE)
endfunction()
