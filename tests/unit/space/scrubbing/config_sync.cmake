# The pure schedule helpers are internal to the library, so the test builds them in.
orva_unit_test(space_scrubbing_config_sync_test ${CMAKE_CURRENT_LIST_DIR}/config_sync_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/scrubbing/schedule_migration.cpp)
