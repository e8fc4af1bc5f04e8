# fomel_generate_update_keys(<out_var> KEYS <comma-separated base64 keys> SYMBOL <ns::name>)
# The trusted public keys of installers, checked by gen-update-keys and compiled in as
# `const std::vector<std::array<std::uint8_t, 32>>& <name>()`. A malformed key fails the build.
function(fomel_generate_update_keys out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "KEYS;SYMBOL" "")
  if(NOT ARG_SYMBOL)
    message(FATAL_ERROR "fomel_generate_update_keys needs SYMBOL")
  endif()
  string(REPLACE "::" "_" stem "${ARG_SYMBOL}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}.cpp")
  # Generators other than Ninja rerun a command only when an input changes, so the keys are also
  # written to a file the command depends on (file(CONFIGURE) touches it only on a change).
  set(keys_file "${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}.keys")
  file(CONFIGURE OUTPUT "${keys_file}" CONTENT "${ARG_KEYS}\n" @ONLY)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND gen-update-keys --keys "${ARG_KEYS}" --symbol "${ARG_SYMBOL}" --output "${out}"
    DEPENDS gen-update-keys "${keys_file}"
    COMMENT "Checking the installers' trusted keys"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
