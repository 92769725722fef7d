# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for every target defined after this file is included:
# the program, its libraries (static or shared), the tests and benchmarks.
#
# The sanitizer and fuzzing builds leave it out: they check memory themselves,
# and _FORTIFY_SOURCE's checked functions hide accesses from AddressSanitizer.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(ORVATUNE_SANITIZE OR ORVATUNE_FUZZ)
  set(harden_default OFF)
else()
  set(harden_default ON)
endif()
option(ORVATUNE_HARDEN "Build with Debian's hardening flags" ${harden_default})

if(ORVATUNE_HARDEN)
  # PIE for the executables, PIC for the libraries.
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  # _FORTIFY_SOURCE works only when optimising (it warns at -O0).
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Where the compiler and the processor have them; named as dpkg-buildflags names them.
  foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "ORVATUNE_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  # Relocations read-only after start, which binds every symbol at start (-z now).
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
