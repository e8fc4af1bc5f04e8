# A suite whose tool is missing, as the project's CMakeLists files report one; run with
# `cmake [-DFOMEL_REQUIRE_ALL_TESTS=ON] -P missing_tool.cmake`.
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TestTools.cmake")
fomel_missing_test_tool(demo_suite "frobnicate not found (Debian package frobnicate)")
message(STATUS "configure goes on after the left-out suite")
fomel_report_left_out_suites()
