# What happens when a tool that a test suite, fuzz target or benchmark needs is missing here.
#
# By default the suite is left out with a warning and the rest of the build goes on, so that a
# developer without, say, weston still builds and tests everything else. The CI path
# (tools/dev/bootstrap.sh test, which .ci/run calls) turns FOMEL_REQUIRE_ALL_TESTS on: there a
# missing tool stops the configure step, so no run can pass having tested less than it claims.
option(FOMEL_REQUIRE_ALL_TESTS
       "Stop the configure step when a tool that a test suite, fuzz target or benchmark needs is missing, instead of leaving the suite out"
       OFF)

# fomel_missing_test_tool(<suite> <reason>)
# Called where <suite> cannot be built or run because of <reason> (name the Debian package that
# brings the tool). Stops the configure step under FOMEL_REQUIRE_ALL_TESTS; otherwise warns,
# records the suite for the summary at the end of the configure step, and returns, so the
# caller follows it with its own return() or else() branch.
function(fomel_missing_test_tool suite reason)
  if(FOMEL_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${suite} cannot be built: ${reason}. FOMEL_REQUIRE_ALL_TESTS is ON, "
                        "which leaves no suite out: install what is missing, or configure with "
                        "-DFOMEL_REQUIRE_ALL_TESTS=OFF to go without it")
  endif()
  message(WARNING "Left out: ${suite}: ${reason}")
  set_property(GLOBAL APPEND PROPERTY FOMEL_LEFT_OUT_SUITES "${suite}: ${reason}")
endfunction()

# fomel_report_left_out_suites(): one closing line naming every suite that was left out.
function(fomel_report_left_out_suites)
  get_property(left_out GLOBAL PROPERTY FOMEL_LEFT_OUT_SUITES)
  if(left_out)
    list(LENGTH left_out count)
    string(REPLACE ";" "\n  " listing "${left_out}")
    message(WARNING "${count} suite(s) left out for want of a tool:\n  ${listing}")
  endif()
endfunction()
