# The bridge to the high-availability core library and what belongs beside it.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp ${CMAKE_CURRENT_LIST_DIR}/companions.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/partition_filter.cpp)
