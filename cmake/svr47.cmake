# svr47_tests(<name> LIBS <libs...> [PROPERTIES <test properties...>]): one
# test program per folder, built from every tests/*.cpp beside the code,
# registered with CTest test by test.
function(svr47_tests name)
  # The fuzz configuration builds and replays only the fuzz targets.
  if(SVR47_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SVR47_DRIVER_DIR="${SVR47_DRIVER_DIR}" SVR47_BIN_DIR="${SVR47_BIN_DIR}"
    SVR47_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${ARG_PROPERTIES})
endfunction()

# svr47_python_test(<name> <script>): a test of the real programs written in
# Python (browser, session bus), run with the system's Python and its Debian
# packages; screenshots land in the build's screenshots/ folder.
function(svr47_python_test name script)
  if(SVR47_FUZZ)
    return()
  endif()
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
    "SVR47_BIN_DIR=${SVR47_BIN_DIR};SVR47_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;PYTHONPATH=${CMAKE_SOURCE_DIR}/platform/view/tests")
endfunction()
