# The layer stack, its capability check and the layer status file.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stack.cpp ${CMAKE_CURRENT_LIST_DIR}/capability.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/status_file.cpp ${CMAKE_CURRENT_LIST_DIR}/status_queries.cpp)
