# Making a volume and its file system.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/create.cpp)
