# The status word and progress rules are internal to the library, so the test builds them in.
orva_unit_test(space_scrubbing_space_state_test ${CMAKE_CURRENT_LIST_DIR}/space_state_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/space_state_rules.cpp)
