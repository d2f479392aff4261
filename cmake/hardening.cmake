# Debian's hardening flags for every target, as Debian builds its own packages:
# dpkg-buildflags with all its hardening features (stack protector, _FORTIFY_SOURCE,
# full RELRO with immediate binding, PIE). Not with sanitizers, whose checks take
# the place of fortification and do not mix with it.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)  # Debian package dpkg-dev
include(CMakeDependentOption)
cmake_dependent_option(VANTRO_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON
                       "DPKG_BUILDFLAGS;NOT VANTRO_SANITIZE" OFF)
if(VANTRO_HARDENING)
  # A DEB_BUILD_MAINT_OPTIONS set by the caller wins.
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(maint_options STREQUAL "")
    set(maint_options hardening=+all)
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}  # its -ffile-prefix-map maps this folder to .
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
