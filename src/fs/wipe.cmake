# Destroying a file system.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/file_system_wipe.cpp)
