# The data-partition planner is internal to the library, so its test builds it in.
orva_unit_test(space_partition_plan_test ${CMAKE_CURRENT_LIST_DIR}/partition_plan_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/partition_plan.cpp)
# Disk preparation on disks that the kernel seems to have; the platform's sfdisk dialect, built in, reads the command
# lines it records.
orva_unit_test(space_disk_init_test ${PROJECT_SOURCE_DIR}/tests/support/failing_allocations.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_init_test.cpp
               ${PROJECT_SOURCE_DIR}/platform/tools/sfdisk/dialect.cpp)
target_compile_definitions(space_disk_init_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
target_include_directories(space_disk_init_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/tools)
