target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resync_speed.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/resync_low_performance.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/resync_low_performance_rules.cpp)
