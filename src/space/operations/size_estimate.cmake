# Size estimates of tasks on spaces, and the size limit of the high-availability setting.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/size_estimate.cpp ${CMAKE_CURRENT_LIST_DIR}/size_estimate_tasks.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/size_limit.cpp)
