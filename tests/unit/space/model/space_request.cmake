orva_unit_test(space_request_test ${CMAKE_CURRENT_LIST_DIR}/space_request_test.cpp)
