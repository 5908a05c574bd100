# The creation workers; their pieces, and the planner's list of nodes they use, are internal to the library, so the
# test builds them in.
orva_unit_test(
  space_create_workers_test
  ${CMAKE_CURRENT_LIST_DIR}/create_workers_test.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_partitions.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_arrays.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_steps.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_variants.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/partition_plan.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/partition_layout.cpp
  ${PROJECT_SOURCE_DIR}/src/util/fork_each.cpp)
target_compile_definitions(space_create_workers_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
