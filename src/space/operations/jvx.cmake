# Adding disks to a hybrid space: the disk addition, the executor of its RAID plan and the small queries beside them.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/jvx_add.cpp ${CMAKE_CURRENT_LIST_DIR}/jvx_executor.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/jvx_queries.cpp)
