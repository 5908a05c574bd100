# The join planner is internal to the library, so the test builds it in.
orva_unit_test(space_system_partitions_test ${CMAKE_CURRENT_LIST_DIR}/system_partitions_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/system_join.cpp)
target_compile_definitions(space_system_partitions_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
