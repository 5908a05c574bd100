# The round decisions are internal to the library, so the test builds them in.
orva_unit_test(space_scrubbing_rounds_test ${CMAKE_CURRENT_LIST_DIR}/rounds_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/round_decisions.cpp)
