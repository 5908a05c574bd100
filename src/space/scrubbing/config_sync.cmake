target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/config_sync.cpp ${CMAKE_CURRENT_LIST_DIR}/config_migrate.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/schedule_migration.cpp)
