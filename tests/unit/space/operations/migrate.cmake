# RAID-level migration; its pure decisions are internal, so the test builds them in.
orva_unit_test(space_migrate_test ${CMAKE_CURRENT_LIST_DIR}/migrate_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/operations/migrate_plan.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/failing_allocations.cpp)
