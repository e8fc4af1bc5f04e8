# The hardening that Debian's own builds use (dpkg-buildflags with hardening=+all), for every
# target of the build. Included by the root CMakeLists before any target exists.
option(FOMEL_HARDENING "Build with Debian's hardening flags (fortify, stack protector, PIE, full RELRO)" ON)
if(NOT FOMEL_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# CMAKE_POSITION_INDEPENDENT_CODE gives -fPIE to the objects; linking them as PIE also needs
# the linker flag, which CMake adds only once it has checked that the toolchain supports it.
check_pie_supported(OUTPUT_VARIABLE fomel_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The linker cannot make position-independent executables: ${fomel_pie_output}")
endif()

# Fortified libc calls need the optimiser: glibc warns and does nothing at -O0, so Debug
# builds go without it. The -U keeps a toolchain that already defines it from clashing.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "FOMEL_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()

# Full RELRO: relocations resolved at start, then the tables made read-only.
add_link_options(-Wl,-z,relro -Wl,-z,now)
