# Display names and notifications; the naming rules are internal to the library, so the test builds them in.
orva_unit_test(space_names_test ${CMAKE_CURRENT_LIST_DIR}/space_names_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/display_name_rules.cpp)
target_compile_definitions(space_names_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
