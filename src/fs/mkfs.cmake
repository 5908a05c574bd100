# Making a file system, its progress, and whether it can be resized while mounted.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mkfs.cpp ${CMAKE_CURRENT_LIST_DIR}/mkfs_progress.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/online_resizable.cpp)
