target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/overview.cpp)
