# svr47_tests(<name> LIBS <libs...>): one test program per folder, built from
# every tests/*.cpp beside the code, registered with CTest test by test.
function(svr47_tests name)
  # The fuzz configuration builds and replays only the fuzz targets.
  if(SVR47_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SVR47_DRIVER_DIR="${SVR47_DRIVER_DIR}" SVR47_BIN_DIR="${SVR47_BIN_DIR}"
    SVR47_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
