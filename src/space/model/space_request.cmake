# Request records, unused names, the ids the user interface shows and the per-array queries.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/request_records.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/unused_names.cpp ${CMAKE_CURRENT_LIST_DIR}/space_ids.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/raid_queries.cpp)
