# Sanitizer builds: -DFOMEL_SANITIZE=address,undefined instruments every target of the build.
set(FOMEL_SANITIZE "" CACHE STRING "Comma-separated sanitizers for every target (address,undefined)")
if(FOMEL_SANITIZE)
  if(NOT FOMEL_SANITIZE MATCHES "^[a-z]+(,[a-z]+)*$")
    message(FATAL_ERROR "FOMEL_SANITIZE must be a list such as address,undefined, not `${FOMEL_SANITIZE}`")
  endif()
  # Undefined behaviour stops the test that hit it instead of printing and going on.
  set(sanitize_flags -fsanitize=${FOMEL_SANITIZE} -fno-omit-frame-pointer)
  if(FOMEL_SANITIZE MATCHES "undefined")
    # No vptr check: JavaScriptCore is built without run-time type information, yet it calls
    # libstdc++'s out-of-line shared-pointer code that our instrumented copy provides (destroying
    # a script engine's machine does), so the check would call every such object invalid.
    list(APPEND sanitize_flags -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  endif()
  add_compile_options(${sanitize_flags})
  add_link_options(${sanitize_flags})
  # GCC 12 warns of uninitialised members inside libstdc++'s <regex> and <functional> only when
  # instrumented; the uninstrumented build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Fuzz builds (clang only): every library reports coverage to libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz targets themselves link -fsanitize=fuzzer.
option(FOMEL_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(FOMEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                 -fno-omit-frame-pointer)
  add_compile_options(${fuzz_flags})
  add_link_options(-fsanitize=address,undefined)
endif()
