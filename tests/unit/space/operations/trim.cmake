# The TRIM table and the TRIM support of spaces.
orva_unit_test(space_trim_test ${CMAKE_CURRENT_LIST_DIR}/trim_test.cpp)
