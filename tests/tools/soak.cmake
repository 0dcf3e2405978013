# The kill -9 soak in its short form: ten updates killed at random moments, each followed by a
# run to its end, on the programs of this build (scripts/soak runs the full hundred by hand).
add_test(NAME soak_kill9_short
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/soak --trials 10 --build ${PROJECT_BINARY_DIR})
set_tests_properties(soak_kill9_short PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
