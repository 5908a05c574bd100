target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/action_marker.cpp)
