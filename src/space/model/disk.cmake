# Member-disk queries, flag files, disk sizes and the status of a disk.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/disk_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_flags.cpp
               ${CMAKE_CURRENT_LIST_DIR}/disk_members.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_sizes.cpp
               ${CMAKE_CURRENT_LIST_DIR}/disk_container.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_status.cpp)
