# Build files of operations in progress, and their persistent copies.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/build_file_text.cpp ${CMAKE_CURRENT_LIST_DIR}/build_file.cpp)
