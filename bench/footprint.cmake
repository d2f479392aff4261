# footprint: needs an X server; bench/footprint.sh starts a private Xvfb for it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
endif()
if(XCB_FOUND)
  add_executable(footprint footprint.cpp)
  target_link_libraries(footprint PRIVATE PkgConfig::XCB)
endif()
