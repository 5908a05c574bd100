orva_unit_test(space_request_test ${CMAKE_CURRENT_LIST_DIR}/space_request_test.cpp)
target_compile_definitions(space_request_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
