# Build-time generation of the application context and embedding of local pages and icons. Each
# function adds a custom command that runs a generator from tools/ and sets <out_var> to the
# generated .cpp, for the caller to add to a target.

# shell_generate_context(<out_var> APP <app.json> POLICY <policy.json> CATALOGUE <catalogue.json>
#                        DOMAIN <service domain>)
# The application context (identity, page settings, the compiled access policy) from the
# product's configuration and the runtime's command catalogue, whose default sets the policy
# grants. gen-context compiles every URL pattern, so a pattern that does not compile, or a
# domain that is not a plain host name, fails the build.
function(shell_generate_context out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "APP;POLICY;CATALOGUE;DOMAIN" "")
  if(NOT ARG_APP OR NOT ARG_POLICY OR NOT ARG_CATALOGUE OR NOT ARG_DOMAIN)
    message(FATAL_ERROR "shell_generate_context needs APP, POLICY, CATALOGUE and DOMAIN")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/app_context_source.cpp")
  set(inputs "${ARG_APP}" "${ARG_POLICY}" "${ARG_CATALOGUE}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND gen-context ${inputs} "${ARG_DOMAIN}" "${out}"
    DEPENDS gen-context ${inputs}
    COMMENT "Generating the application context"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# shell_embed_assets(<out_var> DIR <dir> SYMBOL <ns::name>)
function(shell_embed_assets out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR;SYMBOL" "")
  if(NOT ARG_DIR OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "shell_embed_assets needs DIR and SYMBOL")
  endif()
  get_filename_component(dir "${ARG_DIR}" ABSOLUTE)
  string(REPLACE "::" "_" stem "${ARG_SYMBOL}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}.cpp")

  # CONFIGURE_DEPENDS re-globs on every build, so a page added to the folder rebuilds the table.
  # A removed page leaves the command line unchanged, so the list is also written to a file the
  # command depends on; file(CONFIGURE) touches it only when the list changes.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  list(SORT inputs)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}.inputs")
  string(REPLACE ";" "\n" listing "${inputs}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${listing}\n" @ONLY)

  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed-assets --dir "${dir}" --symbol "${ARG_SYMBOL}" --output "${out}"
    DEPENDS embed-assets ${inputs} "${list_file}"
    COMMENT "Embedding ${dir}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# shell_decode_icon(<out_var> PNG <file> SYMBOL <ns::name> WIDTH <n> HEIGHT <n>)
function(shell_decode_icon out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PNG;SYMBOL;WIDTH;HEIGHT" "")
  if(NOT ARG_PNG OR NOT ARG_SYMBOL OR NOT ARG_WIDTH OR NOT ARG_HEIGHT)
    message(FATAL_ERROR "shell_decode_icon needs PNG, SYMBOL, WIDTH and HEIGHT")
  endif()
  get_filename_component(png "${ARG_PNG}" ABSOLUTE)
  string(REPLACE "::" "_" stem "${ARG_SYMBOL}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND decode-icon --png "${png}" --symbol "${ARG_SYMBOL}" --width "${ARG_WIDTH}"
            --height "${ARG_HEIGHT}" --output "${out}"
    DEPENDS decode-icon "${png}"
    COMMENT "Decoding ${png}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
