# The space block: its byte format, the record and its cache entries, the disks and the spaces that carry it.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/block_codec.cpp ${CMAKE_CURRENT_LIST_DIR}/block_record.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/block_disk.cpp ${CMAKE_CURRENT_LIST_DIR}/block_space.cpp)
