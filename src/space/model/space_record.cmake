target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/space_list.cpp ${CMAKE_CURRENT_LIST_DIR}/space_filter.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_predicates.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_summary.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_status.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_building.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_listing.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/space_enum.cpp)
