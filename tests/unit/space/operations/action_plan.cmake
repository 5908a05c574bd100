# The RAID action planner is internal to the library, so its test builds it in; the failed-disk list and the
# planner's entry run on disks that the kernel seems to have.
orva_unit_test(space_action_plan_test ${CMAKE_CURRENT_LIST_DIR}/action_plan_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/action_plan.cpp)
orva_unit_test(space_action_list_test ${CMAKE_CURRENT_LIST_DIR}/action_list_test.cpp)
target_compile_definitions(space_action_list_test PRIVATE ORVA_LIBEXECDIR="${ORVA_LIBEXECDIR}")
