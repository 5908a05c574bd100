orva_unit_test(space_hooks_test ${CMAKE_CURRENT_LIST_DIR}/hooks_test.cpp)
target_compile_definitions(space_hooks_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
