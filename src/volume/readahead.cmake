# The read-ahead of volume devices.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/readahead.cpp)
