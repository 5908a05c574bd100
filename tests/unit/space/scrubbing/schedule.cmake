# The rules over values are internal to the library, so the test builds them in.
orva_unit_test(space_scrubbing_schedule_plan_test ${CMAKE_CURRENT_LIST_DIR}/schedule_plan_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/schedule_plan.cpp)
orva_unit_test(space_scrubbing_schedule_test ${CMAKE_CURRENT_LIST_DIR}/schedule_test.cpp)
