# Devices ordered by the wear of their disks.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/disk_life.cpp)
