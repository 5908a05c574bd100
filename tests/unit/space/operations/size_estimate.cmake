# Size estimates; the arithmetic is internal to the library, so the test builds it in.
orva_unit_test(space_size_estimate_test ${CMAKE_CURRENT_LIST_DIR}/size_estimate_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/size_estimate.cpp)
