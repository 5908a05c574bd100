# Space deletion; the checks it makes before tearing devices down are internal, so the test builds them in.
orva_unit_test(space_delete_test ${PROJECT_SOURCE_DIR}/tests/support/failing_allocations.cpp ${CMAKE_CURRENT_LIST_DIR}/delete_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/delete_checks.cpp)
