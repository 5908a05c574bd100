# Space expansion; the member-size rule of the growth into unallocated room is internal, so the test builds it in.
orva_unit_test(space_expand_test ${CMAKE_CURRENT_LIST_DIR}/expand_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/expand_target.cpp)
