# Planning and making data partitions, preparing new disks, and the small disk checks of the space operations.
target_sources(
  orvastoragecore
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/partition_plan.cpp ${CMAKE_CURRENT_LIST_DIR}/partition_layout.cpp
          ${CMAKE_CURRENT_LIST_DIR}/partition_create.cpp ${CMAKE_CURRENT_LIST_DIR}/disk_init.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disk_checks.cpp)
