# Space creation; the operation is built into the test with its planner and the member-disk rules it uses, so that
# the test can stand in for the creation workers.
orva_unit_test(
  space_create_test
  ${CMAKE_CURRENT_LIST_DIR}/create_test.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_tail.cpp
  ${PROJECT_SOURCE_DIR}/src/space/operations/create_plan.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/disk_members.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/disk_rules.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/pool_lv_names.cpp)
